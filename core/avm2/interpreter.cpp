// The interpreter loop: runs the verified ops of one bytecode method with one
// computed jump per op, counts ticks toward the execution-time limit and
// offers every error to the method's exception table.

#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/dynamic_access.hpp"
#include "core/avm2/e4x/serializer.hpp"
#include "core/avm2/element_access.hpp"
#include "core/avm2/equality.hpp"
#include "core/avm2/exec.hpp"
#include "core/avm2/frame_entry.hpp"
#include "core/avm2/globals/flash/utils/class_names.hpp"
#include "core/avm2/globals/math.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/interpreter_cold.hpp"
#include "core/avm2/object.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/array_storage.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/dictionary_object.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/object/namespace_object.hpp"
#include "core/avm2/object/qname_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/object/vector_object.hpp"
#include "core/avm2/object/xml_list_object.hpp"
#include "core/avm2/object/xml_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/script.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/avm2/verify.hpp"
#include "core/avm2/vtable.hpp"
#include "core/context.hpp"
#include "core/strings/avm_string/common.hpp"

namespace vindle::avm2 {

namespace {

// Reads the clock: past the execution-time limit, the first overrun of a run
// is the catchable 1502 and the second ends all script of the run.
[[gnu::noinline]] Result<void> check_time(Activation& act) {
    Avm2& avm2 = act.avm2();
    avm2.avm2_tick_counter = 0;
    auto now = std::chrono::steady_clock::now();
    auto elapsed =
        now > avm2.script_start ? now - avm2.script_start : std::chrono::steady_clock::duration::zero();
    if (elapsed < avm2.max_execution_duration) return {};
    if (!avm2.time_limit_hit) {
        avm2.time_limit_hit = true;
        avm2.script_start = now;
        return fail(make_error_no_args_runtime(act, 1502, script_timeout_error));
    }
    return fail(Error::host("A script in this movie has taken too long to execute and has been terminated."));
}

// Counts one tick on `counter` in place: whether the count reached
// TICKS_PER_CLOCK_READ, when the clock is to be read. (On x86-64 the count
// is added to and compared where it lies, two instructions; the compiler
// would load it, add, store it back and compare.)
[[gnu::always_inline]] inline bool tick_reaches_clock_read(uint32_t& counter) {
#if defined(__x86_64__) && defined(__GNUC__)
    bool due;
    asm("addl $1, %0\n\tcmpl %2, %0" : "+m"(counter), "=@ccae"(due) : "i"(TICKS_PER_CLOCK_READ) : "cc");
    return due;
#else
    return ++counter >= TICKS_PER_CLOCK_READ;
#endif
}

// Whether a local-against-int op's test of an int local `x` (`x < t`)
// gives its invert bit: its branch is then not taken. (On x86-64 the
// threshold and the bits are compared where the op holds them, four
// instructions; the compiler would load the op's whole word ahead of the
// test, for the target, and copy the bits.)
[[gnu::always_inline]] inline bool int_test_gives_invert(const Op* o, int32_t x) {
#if defined(__x86_64__) && defined(__GNUC__)
    using Half [[gnu::may_alias]] = int32_t;
    const auto* bytes = reinterpret_cast<const unsigned char*>(o);
    bool same;
    uint8_t below;
    asm("cmpl %[t], %[x]\n\tsetl %[below]\n\tcmpb %[bits], %[below]"
        : [below] "=&q"(below), "=@ccz"(same)
        : [x] "r"(x), [t] "m"(*reinterpret_cast<const Half*>(bytes + Op::THRESHOLD_AT)),
          [bits] "m"(bytes[Op::INT_TEST_BITS_AT])
        : "cc");
    return same;
#else
    return static_cast<uint8_t>(x < o->int_threshold()) == o->int_test_bits();
#endif
}

// That op's equality and backward bits, read in one load of the two bytes
// that hold them (the backward bit as `INT_TEST_BACKWARD`): none for an
// ordering's branch forward, taken with nothing more to do (`none` set),
// only the backward bit for one backward, which counts a tick first. (On
// x86-64 the bits are loaded and masked in two instructions whose flags the
// first test takes; the compiler would keep a copy of the loaded bytes.)
constexpr unsigned INT_TEST_BACKWARD = unsigned{Op::BACKWARD_BRANCH} << 8;
[[gnu::always_inline]] inline unsigned int_test_branch_bits(const Op* o, bool& none) {
    static_assert(std::endian::native == std::endian::little);
    static_assert(Op::BRANCH_BITS_AT == Op::INT_TEST_BITS_AT + 1);
    constexpr unsigned MASK = Op::INT_TEST_EQUALS | INT_TEST_BACKWARD;
    const auto* at = reinterpret_cast<const unsigned char*>(o) + Op::INT_TEST_BITS_AT;
#if defined(__x86_64__) && defined(__GNUC__)
    using Half [[gnu::may_alias]] = uint16_t;
    unsigned bits;
    asm("movzwl %2, %0\n\tandl %3, %0"
        : "=&r"(bits), "=@ccz"(none)
        : "m"(*reinterpret_cast<const Half*>(at)), "i"(MASK)
        : "cc");
    return bits;
#else
    uint16_t word;
    std::memcpy(&word, at, sizeof word);
    const unsigned bits = word & MASK;
    none = bits == 0;
    return bits;
#endif
}

// That op's target, read where the op holds it (as above: not from a copy
// of the whole word loaded ahead of the test).
[[gnu::always_inline]] inline uint64_t joined_target_in_place(const Op* o) {
#if defined(__x86_64__) && defined(__GNUC__)
    using Half [[gnu::may_alias]] = uint32_t;
    uint64_t target;
    asm("movl %1, %k0"
        : "=r"(target)
        : "m"(*reinterpret_cast<const Half*>(reinterpret_cast<const unsigned char*>(o) +
                                             Op::JOINED_TARGET_AT)));
    return target;
#else
    return o->joined_target();
#endif
}

// Counts one tick; every TICKS_PER_CLOCK_READ ticks the clock is read.
inline Result<void> tick(Activation& act) {
    if (!tick_reaches_clock_read(act.avm2().avm2_tick_counter)) [[likely]]
        return {};
    return check_time(act);
}

// The value a handler matches and gets pushed, none for a host error.
std::optional<Value> caught_value(const Error& e) {
    if (e.is_host_error()) return std::nullopt;
    return e.script_value();
}

// Whether control never goes on from an op of this kind to the next one, by
// kind.
constexpr auto NEVER_FALLS_THROUGH = [] {
    std::array<bool, 256> t{};
    for (size_t k = 0; k < OP_KIND_COUNT; ++k) {
        const OpFlow f = op_info(static_cast<OpKind>(k)).flow;
        t[k] = f == OpFlow::Jump || f == OpFlow::Switch || f == OpFlow::End;
    }
    return t;
}();

// The value of `returnvoid` for a declared return type.
Value void_return_value(gc::Gc<ClassData> type) {
    if (!type) return Value::undefined();
    if (!type->builtin_type) return Value::null();
    switch (*type->builtin_type) {
        case BuiltinType::Int:
        case BuiltinType::Uint:
        case BuiltinType::Number: return Value::integer(0);
        case BuiltinType::Boolean: return Value::boolean(false);
        case BuiltinType::Void: return Value::undefined();
        default: return Value::null();
    }
}

// A number as an Integer when the saturating conversion to 32 bits and back
// gives the very same bit pattern (so -0, NaN, 0.5 and 2^31 stay Numbers).
Value normalised(double d) {
    int32_t i;
    if (std::isnan(d))
        i = 0;
    else if (d >= 2147483647.0)
        i = INT32_MAX;
    else if (d <= -2147483648.0)
        i = INT32_MIN;
    else
        i = static_cast<int32_t>(d);
    double back = static_cast<double>(i);
    if (std::memcmp(&back, &d, sizeof d) == 0) return Value::integer(i);
    return Value::number(d);
}

bool is_xml_value(const Value& v) {
    if (!v.is_object()) return false;
    const ObjectKind k = v.as_object().kind();
    return k == ObjectKind::XmlObject || k == ObjectKind::XmlListObject;
}

// The text `v` gives in a join with a string when no conversion need be
// called for it: a string's own, for an int of 0..99 (the fields of a date a
// script pads and joins) a common string, and for another int the text kept
// for it (a year), as its conversion gives them. False for any other value.
[[gnu::always_inline]] inline bool text_at_hand(Activation& act, const Value& v, common::AvmString& out) {
    if (v.is_string()) {
        out = v.as_string();
        return true;
    }
    if (v.kind() == Value::Kind::Integer) {
        const int32_t i = v.as_integer();
        if (static_cast<uint32_t>(i) < 100) {
            out = common::AvmString(act.strings().common().small_number(static_cast<uint32_t>(i)));
            return true;
        }
        const Avm2::IntText& kept = act.avm2().int_texts[static_cast<uint32_t>(i) % Avm2::INT_TEXTS];
        if (kept.n == i) {
            out = kept.text;
            return true;
        }
    }
    return false;
}

Result<Value> add_values(Activation& act, const Value& a, const Value& b) {
    if (a.is_number() && b.is_number()) {
        if (a.kind() == Value::Kind::Integer && b.kind() == Value::Kind::Integer) {
            int64_t r = int64_t{a.as_integer()} + b.as_integer();
            if (r >= INT32_MIN && r <= INT32_MAX) return Value::integer(static_cast<int32_t>(r));
            return Value::number(static_cast<double>(r));
        }
        return Value::number(a.as_f64() + b.as_f64());
    }
    auto concat = [&](const Value& x, const Value& y) -> Result<Value> {
        common::AvmString sx, sy;
        if (!text_at_hand(act, x, sx)) sx = VINDLE_TRY(x.coerce_to_string<Error>(act));
        if (!text_at_hand(act, y, sy)) sy = VINDLE_TRY(y.coerce_to_string<Error>(act));
        auto r = common::AvmString::try_concat(act.gc(), sx, sy, act.strings().common());
        if (!r) return fail(make_error_1000(act));
        return Value::string(*r);
    };
    if (a.is_string() || b.is_string()) return concat(a, b);
    // Two XML or XMLList operands are appended into a new list.
    if (is_xml_value(a) && is_xml_value(b)) {
        Object list = XmlListObject::make(act, {});
        XmlListObject::append(act, list, a);
        XmlListObject::append(act, list, b);
        return Value::object(list);
    }
    Value pa = VINDLE_TRY(a.coerce_to_primitive<Error>(std::nullopt, act));
    Value pb = VINDLE_TRY(b.coerce_to_primitive<Error>(std::nullopt, act));
    if (pa.is_string() || pb.is_string()) return concat(pa, pb);
    double x = VINDLE_TRY(pa.coerce_to_number<Error>(act));
    double y = VINDLE_TRY(pb.coerce_to_number<Error>(act));
    return Value::number(x + y);
}

// `lt`: a < b, or with `swap` b < a; `negate` turns undefined (NaN) into false too.
Result<bool> compare(Activation& act, const Value& a, const Value& b, bool swap, bool or_equal) {
    // a <= b is !(b < a) with NaN giving false.
    if (!or_equal) {
        auto r = VINDLE_TRY(swap ? abstract_lt(b, a, act) : abstract_lt(a, b, act));
        return r.value_or(false);
    }
    auto r = VINDLE_TRY(swap ? abstract_lt(a, b, act) : abstract_lt(b, a, act));
    return r ? !*r : false;
}

using cold_ops::enumeration_object;
using cold_ops::resolve_runtime;

// The simple ops store a value as two 8-byte words (its kind, the padding
// after it as zeros, and its payload) and read it as its tag byte and its
// payload: each read is then forwarded from the store before it, while it
// waits in the store buffer. A value stored as a tag byte and a payload and
// read as 16 bytes at once, as a plain copy does, waits for both stores to
// reach the cache instead; one 16-byte store, read as two parts, moves each
// int result through the vector registers (`frame_entry::store_words`).
[[gnu::always_inline]] inline void store_value_words(Value* slot, frame_entry::ValueWords w) {
    frame_entry::store_words(slot, w);
}
[[gnu::always_inline]] inline void store_value_in_words(Value* slot, const Value& v) {
    store_value_words(slot, frame_entry::load_words(v));
}
// A slot that holds a string takes another string by its payload word alone:
// its kind word stays as it is.
[[gnu::always_inline]] inline void store_string_over_string(Value* slot, common::AvmString s) {
    using Word [[gnu::may_alias]] = uint64_t;
    reinterpret_cast<volatile Word*>(slot)[1] = frame_entry::load_words(Value::string(s)).payload;
}
// A slot that holds an int takes another int by its payload word alone (the
// int's bits and zeros above them, as `Value::integer` leaves them): its kind
// word stays as it is.
[[gnu::always_inline]] inline void store_int_over_int(Value* slot, uint32_t bits) {
    using Word [[gnu::may_alias]] = uint64_t;
    reinterpret_cast<volatile Word*>(slot)[1] = bits;
}
// A value from its two words, for a copy kept in registers.
[[gnu::always_inline]] inline Value value_of_words(frame_entry::ValueWords w) {
    Value v;
    unsigned char* const bytes = reinterpret_cast<unsigned char*>(&v);
    std::memcpy(bytes, &w.kind, 8);
    std::memcpy(bytes + 8, &w.payload, 8);
    return v;
}

// A comparison of two numbers of one type; the equalities are both `==` here.
template <class T>
[[gnu::always_inline]] inline bool compare_numbers(T x, T y, Comparison kind) {
    switch (kind) {
        case Comparison::LessThan: return x < y;
        case Comparison::LessEquals: return x <= y;
        case Comparison::GreaterThan: return x > y;
        case Comparison::GreaterEquals: return x >= y;
        default: return x == y;
    }
}

// The comparison of the fused and numeric compare ops when the operands are
// not two ints (those compare in the loop).
[[gnu::noinline]] Result<bool> compare_kind_slow(Activation& act, const Value& a, const Value& b,
                                                 Comparison kind) {
    if (a.is_number() && b.is_number()) {
        if (a.kind() == Value::Kind::Integer && b.kind() == Value::Kind::Integer)
            return compare_numbers(a.as_integer(), b.as_integer(), kind);
        return compare_numbers(a.as_f64(), b.as_f64(), kind);
    }
    switch (kind) {
        case Comparison::LessThan: return compare(act, a, b, false, false);
        case Comparison::LessEquals: return compare(act, a, b, false, true);
        case Comparison::GreaterThan: return compare(act, a, b, true, false);
        case Comparison::GreaterEquals: return compare(act, a, b, true, true);
        case Comparison::Equals: return abstract_eq(a, b, act);
        case Comparison::StrictEquals: return strict_eq(a, b);
    }
    return false;
}

// The two operands of an int op as 32-bit patterns, coerced `b` first when
// `b_first`, else `a` first (a coercion can run script, so the order shows).
[[gnu::noinline]] Result<std::pair<uint32_t, uint32_t>> int_operands(Activation& act, const Value& a,
                                                                     const Value& b, bool b_first) {
    int32_t x, y;
    if (b_first) {
        y = VINDLE_TRY(b.coerce_to_i32<Error>(act));
        x = VINDLE_TRY(a.coerce_to_i32<Error>(act));
    } else {
        x = VINDLE_TRY(a.coerce_to_i32<Error>(act));
        y = VINDLE_TRY(b.coerce_to_i32<Error>(act));
    }
    return std::pair{static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
}

// What `typeof` gives for `v`: one of the engine's common strings, so that
// no op interns a name.
common::AvmAtom type_name(Activation& act, const Value& v) {
    const common::CommonStrings& names = act.strings().common();
    switch (v.kind()) {
        case Value::Kind::Undefined: return names.str_undefined;
        case Value::Kind::Null: return names.str_object;
        case Value::Kind::Bool: return names.str_boolean;
        case Value::Kind::Number:
        case Value::Kind::Integer: return names.str_number;
        case Value::Kind::String: return names.str_string;
        default: break;
    }
    Object o = v.as_object();
    if (o.kind() == ObjectKind::FunctionObject) {
        auto fn = ClassObject::from_object(act.avm2().system.function);
        return fn && o.instance_class() == fn->inner_class_definition() ? names.str_function
                                                                        : names.str_object;
    }
    if (o.kind() == ObjectKind::XmlObject || o.kind() == ObjectKind::XmlListObject) return names.str_xml;
    return names.str_object;
}

// The receiver a call of `callee` runs with: an unbound function called on
// undefined or null runs on its global object, the first scope of its chain.
Value call_receiver(const Value& callee, const Value& receiver) {
    if (!receiver.is_nullish() || !callee.is_object()) return receiver;
    auto* f = callee.as_object().as<FunctionObjectData>();
    if (!f || f->bound_receiver()) return receiver;
    if (f->scope().is_empty()) fatal("No global scope for function call");
    return f->scope().value_at(0);
}

// Whether a slot of declared type `cls` stores `v` as it is, so that the
// coercion would give `v` back unchanged: an untyped slot, an int, Number,
// String or Boolean slot given a value of that kind, or a slot of a class
// given an instance of exactly that class. Anything else (a type still
// named, not resolved) takes the coercing store.
[[gnu::always_inline]] inline bool fits_slot_as_is(const PropertyClass& cls, const Value& v) {
    using K = Value::Kind;
    if (cls.kind() == PropertyClass::Kind::Any) return true;
    if (cls.kind() != PropertyClass::Kind::Class) return false;
    const ClassData* c = cls.class_().get();
    if (c == nullptr) return false;
    if (!c->builtin_type) {
        const Object o = v.as_object();
        return o && o.instance_class().get() == c;
    }
    switch (*c->builtin_type) {
        case BuiltinType::Int: return v.kind() == K::Integer;
        case BuiltinType::Number: return v.kind() == K::Number;
        case BuiltinType::String: return v.kind() == K::String;
        case BuiltinType::Boolean: return v.kind() == K::Bool;
        default: return false;
    }
}

// The entry of dispatch id `disp_id` in `vt`, null past its methods (where
// `VTableData::get_method` ends the process).
[[gnu::always_inline]] inline const ClassBoundMethod* vtable_entry_at(const VTableData& vt,
                                                                      uint32_t disp_id) {
    if (disp_id >= vt.own_start) {
        // (Compared as places, so that no count is worked out.)
        const ClassBoundMethod* own = vt.own_methods.data();
        if (own + (disp_id - vt.own_start) < own + vt.own_methods.size())
            return own + (disp_id - vt.own_start);
    } else if (const MethodArray* base = vt.base_methods.get()) {
        if (base->data() + disp_id < base->data() + base->size()) return base->data() + disp_id;
    }
    return nullptr;
}

// The vtable entry a method call of `disp_id` on an object runs, for the
// common case: a method of its vtable with a scope and no bound function
// object made; null for any other call, which takes `call_method_with_args`.
// (`vtable_method_runs_at_once` tests the method's flags.)
[[gnu::always_inline]] inline const ClassBoundMethod* vtable_method_entry(const ScriptObjectData& d,
                                                                          uint32_t disp_id) {
    const VTableData* vt = d.vtable().get();
    if (!vt || d.bound_method(disp_id)) return nullptr;
    const ClassBoundMethod* e = vtable_entry_at(*vt, disp_id);
    return e && e->scope ? e : nullptr;
}

// The String class's instance vtable (a string receiver's), read in line;
// null before the class object has one.
[[gnu::always_inline]] inline const VTableData* string_vtable(const Avm2& avm2) {
    const ClassObjectData* co = avm2.system.string ? avm2.system.string.as<ClassObjectData>() : nullptr;
    return co ? co->instance_vtable().get() : nullptr;
}

// The method of dispatch id `disp_id` of the String class's instance vtable,
// read in line; null when the class object or the entry is not there, which
// the general look-up reports.
[[gnu::always_inline]] inline const Method* string_vtable_method(const Avm2& avm2, uint32_t disp_id) {
    const VTableData* vt = string_vtable(avm2);
    const ClassBoundMethod* e = vt ? vtable_entry_at(*vt, disp_id) : nullptr;
    return e ? &e->method : nullptr;
}

// The way of `site` (if any) that holds the vtable `vt` (an object's, if any).
// An object of no vtable may meet a way not filled yet, whose vtable is none
// too: such a way has no entry (nor any of the ways to take at once), which
// its caller tests past those ways, off the common path.
[[gnu::always_inline]] inline CallMethodSite::Way* site_way(CallMethodSite& site, const VTableData* vt) {
    if (site.ways[0].vtable.as_ptr() == vt) return &site.ways[0];
    if (site.ways[1].vtable.as_ptr() == vt) return &site.ways[1];
    return nullptr;
}

// The verified form of the method of a vtable entry when its frames are set
// up in place; null for any other (a native, a method not yet verified).
[[gnu::always_inline]] inline const VerifiedMethodInfo* in_place_info(const ClassBoundMethod& e) {
    const VerifiedMethodInfo* info = e.method->verified.get();
    return info && info->call.in_place ? info : nullptr;
}

// Whether the method of a vtable entry runs at once: it needs no `arguments`
// object.
[[gnu::always_inline]] inline bool vtable_method_runs_at_once(const ClassBoundMethod& e) {
    return !(call_flags_of(e.method) & swf::avm2::MethodFlags::NEED_ARGUMENTS);
}

// Whether a fast-call native (one that runs in its caller's frame and never
// fails) takes these arguments as they are, one for each parameter: an
// untyped parameter takes anything, a Number one an int or a Number, an int
// one an int, a Boolean one a Boolean, a String one a string or null. Any
// other argument would need its coercion, and the call its own frame.
[[gnu::always_inline]] inline bool fast_call_takes_as_they_are(Avm2& avm2, const MethodData& m,
                                                               std::span<const Value> args) {
    if (!m.is_fast_call || !m.resolved || !m.native || args.size() != m.resolved_params.size() ||
        !avm2.system_class_defs)
        return false;
    const SystemClassDefs& defs = *avm2.system_class_defs;
    for (size_t i = 0; i < args.size(); ++i) {
        const gc::Gc<ClassData>& t = m.resolved_params[i].param_type;
        if (!t) continue;
        const Value& v = args[i];
        if (t == defs.number) {
            if (v.kind() != Value::Kind::Integer && v.kind() != Value::Kind::Number) return false;
        } else if (t == defs.int_) {
            if (v.kind() != Value::Kind::Integer) return false;
        } else if (t == defs.boolean) {
            if (v.kind() != Value::Kind::Bool) return false;
        } else if (t == defs.string) {
            if (!v.is_string() && !v.is_null()) return false;
        } else {
            return false;
        }
    }
    return true;
}

// The kinds of value a fast-call native's parameter of type `t` (none:
// untyped) takes as they are, as `fast_call_takes_as_they_are` tells; none
// for a type that takes none so.
uint8_t fast_call_param_kinds(const SystemClassDefs& defs, const gc::Gc<ClassData>& t) {
    constexpr auto bit = [](Value::Kind k) { return static_cast<uint8_t>(1u << static_cast<unsigned>(k)); };
    if (!t) return frame_entry::fitting_kinds(CallShape::Param::Any);
    if (t == defs.number) return bit(Value::Kind::Integer) | bit(Value::Kind::Number);
    if (t == defs.int_) return bit(Value::Kind::Integer);
    if (t == defs.boolean) return bit(Value::Kind::Bool);
    if (t == defs.string) return bit(Value::Kind::String) | bit(Value::Kind::Null);
    return 0;
}

// Gives `way` (with no verified form, of a site whose op passes `argc`
// arguments) `fast_native_args` and the kinds it keeps when its entry's
// method is such a native.
void set_fast_native_args(CallMethodSite::Way& way, const Avm2& avm2, uint32_t argc) {
    way.fast_native_args = false;
    const MethodData& m = *way.entry->method.data();
    if ((argc != 1 && argc != 2) || !vtable_method_runs_at_once(*way.entry) || !m.is_fast_call ||
        !m.resolved || !m.native || m.resolved_params.size() != argc || !avm2.system_class_defs)
        return;
    uint8_t kinds[2] = {0, 0};
    for (uint32_t i = 0; i < argc; ++i) {
        kinds[i] = fast_call_param_kinds(*avm2.system_class_defs, m.resolved_params[i].param_type);
        if (kinds[i] == 0) return;
    }
    way.first_param_kinds = kinds[0];
    way.second_param_kinds = kinds[1];
    way.fast_native_args = true;
}

// The slot a verified body only reads from its receiver and returns as it
// is (`GetLocalSlot 0 k`, then `ReturnValue` with no coercion, no handlers):
// what a call of it gives, with nothing else it could do or see (the slot op
// fails on no object, and the receiver of a vtable's method is one). None
// for any other body.
std::optional<uint32_t> receiver_slot_read(const VerifiedMethodInfo& info) {
    const std::vector<Op>& ops = info.ops;
    if (ops.size() != 2 || !info.exceptions.empty() || ops[0].kind() != OpKind::GetLocalSlot ||
        ops[0].reg() != 0 || ops[0].word() > UINT32_MAX || ops[1].kind() != OpKind::ReturnValue ||
        ops[1].class_())
        return std::nullopt;
    return static_cast<uint32_t>(ops[0].word());
}

// Gives `way` (of a site of `caller`'s body, whose op passes `argc`
// arguments) the verified form `info` of its entry's method (`in_place_info`,
// if any), and with it whether the site's calls can take the lean entry
// (`CallMethodSite::Way::lean`), which also takes only calls that pass as many
// arguments as the method has parameters (or, `lean_with_defaults`, fewer
// where every parameter past them has a default that fits it as it is:
// Haxe's `__string_rec(v, "")` of three), or run the method as a fast-call
// native at once (`CallMethodSite::Way::fast_native`): what the op's native
// path would find on every call, for a call with no arguments.
void set_way_info(CallMethodSite::Way& way, const Activation& caller, const VerifiedMethodInfo* info,
                  uint32_t argc) {
    way.info = info;
    // (A way whose entry's scope has no domain, whose frames take their
    // caller's, takes the general entry.)
    const bool could_be_lean = info && way.domain != nullptr &&
                               (way.entry->method->unit == caller.method->unit || !info->call.own_movie) &&
                               !(info->call.flags & swf::avm2::MethodFlags::SET_DXNS);
    way.first_param_kinds =
        info && info->call.param_count > 0 ? frame_entry::fitting_kinds(info->call.params[0]) : 0;
    way.second_param_kinds =
        info && info->call.param_count > 1 ? frame_entry::fitting_kinds(info->call.params[1]) : 0;
    way.clears_registers = info && argc + 1 < info->call.cleared_end;
    way.class_params =
        info && std::ranges::find(info->call.params, CallShape::Param::Coerced) != info->call.params.end();
    const auto& resolved = way.entry->method->resolved_params;
    way.first_param_class = info && info->call.param_count > 0 &&
                                    info->call.params[0] == CallShape::Param::Coerced &&
                                    resolved.size() == info->call.param_count && resolved[0].param_type &&
                                    !resolved[0].param_type->builtin_type
                                ? resolved[0].param_type.get()
                                : nullptr;
    way.lean = !(could_be_lean && argc == info->call.param_count) ? CallMethodSite::Way::NOT_LEAN
               : argc == 1                                        ? CallMethodSite::Way::LEAN_ONE_ARG
               : argc == 0                                        ? CallMethodSite::Way::LEAN_NO_ARGS
                                                                  : CallMethodSite::Way::LEAN;
    way.lean_with_defaults =
        could_be_lean && argc < info->call.param_count && argc >= info->call.defaults_fit_from;
    // (A call with arguments would coerce them as its frame is set up.)
    const std::optional<uint32_t> slot = way.lean && argc == 0 ? receiver_slot_read(*info) : std::nullopt;
    way.reads_slot = slot.has_value();
    way.slot = slot.value_or(0);
    if (way.reads_slot) way.lean = CallMethodSite::Way::NOT_LEAN;
    way.fast_native = !info && argc == 0 && vtable_method_runs_at_once(*way.entry) &&
                      fast_call_takes_as_they_are(caller.avm2(), *way.entry->method.data(), {});
    way.array_length = way.fast_native && way.entry->method->native == &globals::array::get_length;
    if (!info)
        set_fast_native_args(way, caller.avm2(), argc);
    else
        way.fast_native_args = false;
}

// How many times a site takes a new way before it is given up: a site that
// sees more vtables in turn than it has ways would otherwise take one on
// every call.
constexpr uint32_t CALL_SITE_FILLS = 64;

// `site` (the site of `call`, which has taken a new way fewer than
// `CALL_SITE_FILLS` times) keeps the entry `e` of `vt` (`in_place_info`, if
// any, its `info`) as its latest way; the older of its two ways is dropped.
// Past that count the site keeps the ways it has (its caller no longer asks):
// the calls of any other vtable take the plain look-up from then on.
[[gnu::noinline]] void keep_in_site(const Activation& caller, const Op& call, CallMethodSite& site,
                                    const VTableData* vt, const ClassBoundMethod* e,
                                    const VerifiedMethodInfo* info) {
    ++site.fills;
    site.ways[1] = site.ways[0];  // (a copy between the ways of one owner needs no barrier)
    CallMethodSite::Way& way = site.ways[0];
    way.vtable.set(caller.gc(), gc::GcWeak<VTableData>::from_raw(const_cast<VTableData*>(vt)));
    way.entry = e;
    way.domain = e->scope->domain().get();
    set_way_info(way, caller, info, call.args());
}

// The site of a `CallMethod` of `caller`'s body (`call`) whose string
// receiver ran a fast-call native of String's vtable keeps that vtable's
// entry as a way, unless it has one for that vtable already or has taken
// new ways `CALL_SITE_FILLS` times (as `keep_in_site`).
[[gnu::noinline]] void keep_string_method_in_site(const Activation& caller, const Op& call,
                                                  CallMethodSite& site) {
    const VTableData* vt = string_vtable(caller.avm2());
    if (!vt || site.fills >= CALL_SITE_FILLS) return;
    if (const CallMethodSite::Way* way = site_way(site, vt); way && way->entry) return;
    const ClassBoundMethod* e = vtable_entry_at(*vt, site.disp_id);
    if (!e || !e->scope) return;
    keep_in_site(caller, call, site, vt, e, in_place_info(*e));
}

// Whether the arguments of a call through a way with `fast_native_args`
// (one or two, as many as its native's parameters) are each among their
// parameter's kinds.
[[gnu::always_inline]] inline bool fast_native_arguments_fit(const CallMethodSite::Way& way,
                                                             std::span<const Value> args) {
    if (!frame_entry::kind_among(way.first_param_kinds, args[0])) return false;
    return args.size() == 1 || frame_entry::kind_among(way.second_param_kinds, args[1]);
}

// Whether a verified body only keeps its one parameter in a new activation
// and gives a closure made over its receiver and that activation, as Haxe
// makes a function that gives a function (`function(k) return function(x)
// ...`): `PushScopeLocal 0`, `PushNewActivation`, the store of register 1
// into the activation's first slot, `NewFunction`, and a `ReturnValue` that
// coerces nothing, with no handlers.
bool only_makes_a_closure(const VerifiedMethodInfo& info) {
    const std::vector<Op>& ops = info.ops;
    if (ops.size() != 5 || !info.exceptions.empty() || info.call.param_count != 1 ||
        (info.call.flags & frame_entry::VARARGS))
        return false;
    return ops[0].kind() == OpKind::PushScopeLocal && ops[0].reg() == 0 &&
           ops[1].kind() == OpKind::PushNewActivation && !ops[1].shares_activation() &&
           ops[2].kind() == OpKind::SetScopeSlotLocal && ops[2].local_scope_index() == 1 &&
           ops[2].word() == 0 && ops[2].reg() == 1 && ops[3].kind() == OpKind::NewFunction &&
           ops[4].kind() == OpKind::ReturnValue && !ops[4].class_();
}

// The most ops and operand stack values of a body `only_computes_an_int`
// takes.
constexpr size_t INT_BODY_MAX_OPS = sizeof(ClosureCallSite::int_codes);
constexpr uint32_t INT_BODY_MAX_DEPTH = 4;

// The ops of such a body, as `closure_int_without_frame` names them (dense,
// so that its walk takes each through one table).
enum IntBodyCode : uint8_t {
    INT_LOCAL,
    INT_LOCAL_ADD_CONST,
    INT_OUTER_SLOT,
    INT_ADD,
    INT_SUBTRACT,
    INT_MULTIPLY,
    INT_AND,
    INT_OR,
    INT_XOR,
    INT_ADD_LOCAL,
    INT_ADD_CONST,
    INT_SUBTRACT_CONST,
    INT_MULTIPLY_CONST,
    INT_AND_CONST,
    INT_OR_CONST,
    INT_XOR_CONST,
    INT_RETURN,
    INT_RETURN_LOCAL,
    INT_BODY_CODES
};

// Whether a verified body only works out an int from its receiver and
// parameters (registers no op writes), its outer scopes' slots and int
// constants, with int ops that give the same int whatever their order of
// coercion once their operands are ints, and returns it as it is (a
// `ReturnValue` that coerces nothing, or `ReturnLocal`), with no handlers:
// Haxe's `function(x) return x + k`. (Shifts, whose counts are masked, are
// left to the frame.) Writes the ops' codes into `codes` when it does.
bool only_computes_an_int(const VerifiedMethodInfo& info, uint8_t* codes) {
    const std::vector<Op>& ops = info.ops;
    if (ops.empty() || ops.size() > INT_BODY_MAX_OPS || !info.exceptions.empty()) return false;
    const uint32_t params = info.call.param_count;
    uint32_t depth = 0;
    for (size_t i = 0; i < ops.size(); ++i) {
        const Op& op = ops[i];
        const bool last = i + 1 == ops.size();
        // (Pushes one value from a register, one from a slot, takes two and
        // gives one, or works on the top.)
        enum { FROM_REGISTER, FROM_SLOT, BINARY, ON_REGISTER, ON_TOP } shape;
        IntBodyCode code;
        switch (op.kind()) {
            case OpKind::GetLocal: shape = FROM_REGISTER, code = INT_LOCAL; break;
            case OpKind::GetLocalAddIConst: shape = FROM_REGISTER, code = INT_LOCAL_ADD_CONST; break;
            case OpKind::GetOuterSlot: shape = FROM_SLOT, code = INT_OUTER_SLOT; break;
            case OpKind::AddI: shape = BINARY, code = INT_ADD; break;
            case OpKind::SubtractI: shape = BINARY, code = INT_SUBTRACT; break;
            case OpKind::MultiplyI: shape = BINARY, code = INT_MULTIPLY; break;
            case OpKind::BitAnd: shape = BINARY, code = INT_AND; break;
            case OpKind::BitOr: shape = BINARY, code = INT_OR; break;
            case OpKind::BitXor: shape = BINARY, code = INT_XOR; break;
            case OpKind::AddILocal: shape = ON_REGISTER, code = INT_ADD_LOCAL; break;
            case OpKind::AddIConst: shape = ON_TOP, code = INT_ADD_CONST; break;
            case OpKind::SubtractIConst: shape = ON_TOP, code = INT_SUBTRACT_CONST; break;
            case OpKind::MultiplyIConst: shape = ON_TOP, code = INT_MULTIPLY_CONST; break;
            case OpKind::BitAndConst: shape = ON_TOP, code = INT_AND_CONST; break;
            case OpKind::BitOrConst: shape = ON_TOP, code = INT_OR_CONST; break;
            case OpKind::BitXorConst: shape = ON_TOP, code = INT_XOR_CONST; break;
            case OpKind::ReturnValue: codes[i] = INT_RETURN; return last && depth == 1 && !op.class_();
            case OpKind::ReturnLocal:
                codes[i] = INT_RETURN_LOCAL;
                return last && depth == 0 && op.reg() <= params;
            default: return false;
        }
        codes[i] = code;
        switch (shape) {
            case FROM_REGISTER:
                if (op.reg() > params || ++depth > INT_BODY_MAX_DEPTH) return false;
                break;
            case FROM_SLOT:
                if (++depth > INT_BODY_MAX_DEPTH) return false;
                break;
            case BINARY:
                if (depth < 2) return false;
                --depth;
                break;
            case ON_REGISTER:
                if (op.reg() > params || depth < 1) return false;
                break;
            case ON_TOP:
                if (depth < 1) return false;
                break;
        }
    }
    return false;
}

// How many times a `Call` site keeps a method: one that calls many in turn
// keeps the one it kept last, and the others take the general entry.
constexpr uint32_t CLOSURE_CALL_SITE_FILLS = 64;

// Whether a body that only works out an int (`only_computes_an_int`) reads
// its receiver's register.
bool reads_receiver(const VerifiedMethodInfo& info) {
    for (const Op& op : info.ops) {
        switch (op.kind()) {
            case OpKind::GetLocal:
            case OpKind::GetLocalAddIConst:
            case OpKind::AddILocal:
            case OpKind::ReturnLocal:
                if (op.reg() == 0) return true;
                break;
            default: break;
        }
    }
    return false;
}

// Where the ops from `next` (the op after a `Call`'s) up to `end` only call
// the value that call gives at once, with one argument
// (`ClosureCallSite::result_called_at`: its receiver from an outer scope, a
// local scope, null or a register): that call's place past `next`, else 0.
uint8_t result_called_at(const Avm2& avm2, const Op* next, const Op* end) {
    const Op* p = next;
    if (p < end && p->kind() == OpKind::Coerce) {
        const auto& sys = avm2.system;
        const ClassObjectData* fc = sys.function ? sys.function.as<ClassObjectData>() : nullptr;
        if (!fc || p->class_() != fc->inner_class_definition()) return 0;
        ++p;
    }
    // (The receiver and the argument from two registers, as one op.)
    if (end - p >= 2 && p[0].kind() == OpKind::GetTwoLocals && p[1].kind() == OpKind::Call &&
        p[1].args() == 1)
        return static_cast<uint8_t>(p + 1 - next);
    if (end - p < 3 ||
        (p[0].kind() != OpKind::GetOuterScope && p[0].kind() != OpKind::GetScopeObject &&
         p[0].kind() != OpKind::PushNull) ||
        p[1].kind() != OpKind::GetLocal || p[2].kind() != OpKind::Call || p[2].args() != 1)
        return 0;
    return static_cast<uint8_t>(p + 2 - next);
}

// `site` (the site of a `Call` of `caller`'s body passing `argc` arguments,
// the ops after it from `next` up to `end`) keeps `method`, verified as
// `info` with its frames set up in place, when its calls from there can
// take the lean closure entry (`ClosureCallSite`).
[[gnu::noinline]] void keep_closure_in_site(const Activation& caller, ClosureCallSite& site,
                                            const MethodData& method, const VerifiedMethodInfo& info,
                                            uint32_t argc, const Op* next, const Op* end) {
    const CallShape& shape = info.call;
    if (argc != shape.param_count || (method.unit != caller.method->unit && shape.own_movie) ||
        (shape.flags & swf::avm2::MethodFlags::SET_DXNS) || site.fills >= CLOSURE_CALL_SITE_FILLS)
        return;
    ++site.fills;
    site.method.set(caller.gc(), gc::GcWeak<MethodData>::from_raw(const_cast<MethodData*>(&method)));
    site.info = &info;
    site.makes_closure = only_makes_a_closure(info);
    site.result_called_at = 0;
    if (site.makes_closure) {
        // (The activation's class is made with its vtable while verifying.)
        const gc::Gc<ClassData> cls = info.ops[1].class_();
        const VTableData* vtable = cls ? cls->vtable.get() : nullptr;
        if (vtable && vtable->slots.size() == 1) {
            const PropertyClass& slot = vtable->slots[0].cls;
            site.untyped_slot = slot.kind() == PropertyClass::Kind::Any;
            const bool int_slot = slot.kind() == PropertyClass::Kind::Class && slot.class_() &&
                                  slot.class_()->builtin_type == BuiltinType::Int;
            if (site.untyped_slot || int_slot)
                site.result_called_at = result_called_at(caller.avm2(), next, end);
        }
    }
    site.computes_int = !site.makes_closure && only_computes_an_int(info, site.int_codes);
    site.reads_receiver = site.computes_int && reads_receiver(info);
}

// A function literal's closure made in the loop, as `FunctionObject::closure`
// makes it on its short way, for a maker whose local scopes are two objects
// (its receiver and its activation, the usual maker of a function literal
// that captures its maker's variables), `own` the first of them: null,
// with nothing made, where that way would call out (no cell ready in line,
// marking under way) or would not be taken (Function's instance parts not
// ready, scopes that are no objects).
[[gnu::always_inline]] inline gc::Gc<FunctionObjectData> closure_of_two_scopes_in_line(Activation& act,
                                                                                       const Method& method,
                                                                                       const Scope* own,
                                                                                       uintptr_t outer) {
    if (!own[0].value.is_object() || !own[1].value.is_object()) [[unlikely]]
        return nullptr;
    const auto& sys = act.avm2().system;
    const ClassObjectData* fc = sys.function ? sys.function.as<ClassObjectData>() : nullptr;
    if (!sys.object || !fc || !fc->prototype()) [[unlikely]]
        return nullptr;
    const gc::Gc<VTableData> vtable = fc->instance_vtable();
    if (vtable && !vtable->slots.empty()) [[unlikely]]
        return nullptr;
    return act.gc().try_alloc_trailing<FunctionObjectData>(
        2 * sizeof(ObjectBase*), FunctionObjectData::Closure{}, fc->inner_class_definition(), fc->prototype(),
        vtable, method, outer, std::span<const Scope, 2>(own, 2));
}

// An activation (or catch scope) of `cls` made in the loop, as
// `ScriptObjectData::make_scope_object` makes the usual one, of a sealed
// class with one slot: null, with nothing made, for any other, or where a
// cell is not ready in line or marking is under way. (`cls` has its vtable.)
// Its slot holds `first` (the slot's default when not given: a value that
// fits the slot as it is).
[[gnu::always_inline]] inline gc::Gc<ScriptObjectData> scope_object_in_line(gc::Mutation& mc,
                                                                            gc::Gc<ClassData> cls,
                                                                            const Value* first = nullptr) {
    const gc::Gc<VTableData> vtable = cls->vtable;
    if (!cls->is_sealed() || vtable->slots.size() != 1) [[unlikely]]
        return nullptr;
    return mc.try_alloc_trailing<ScriptObjectData>(sizeof(Value), ScriptObjectData::OneSlotAfter{},
                                                   ObjectKind::ScriptObject, cls, vtable,
                                                   first ? *first : vtable->slots[0].default_value);
}

// Array's `length` of the value in `slot`, written over it, as the getter's
// native reads it, when the value is an array; false, with nothing written,
// otherwise. (Out of line, with nothing else in it, so that it needs no frame
// of its own.)
// The fewest cases a chain of string cases gets a table for: below it, the
// chain's short loop takes no more than the table's look-up.
constexpr size_t STRING_CASE_TABLE_FEWEST = 4;

// Looks at the chain of string cases from `head`, a `LocalEqualsString` of
// `info`'s ops run for the first time with an interned string in its local,
// and marks it with a table of the chain (`StringCaseTable`) when it has
// enough cases, else with its count of cases (`Op::CASES_SHORT`), or with
// none when not even the head is such a case. The chain is the run of cases
// over the head's local, each with an interned constant and a forward branch next:
// an `IfFalse`, whose branch goes to the next case and whose next op is the
// case's body, or an `IfTrue`, the other way round. It ends at the first op
// that is not such a case, which a string of no case goes on to (running it
// as it is).
[[gnu::noinline]] void find_string_cases(const VerifiedMethodInfo& info, const Op& head) {
    const std::vector<Op>& ops = info.ops;
    Op& marked = const_cast<Op&>(head);
    const uint32_t reg = head.reg();
    std::vector<StringCaseTable::Entry> cases;
    size_t at = static_cast<size_t>(&head - ops.data());
    while (at + 2 < ops.size()) {
        const Op& test = ops[at];
        const Op& branch = ops[at + 1];
        if (test.kind() != OpKind::LocalEqualsString || test.reg() != reg) break;
        if (!common::AvmString(test.string()).is_interned()) break;
        if (branch.kind() != OpKind::IfFalse && branch.kind() != OpKind::IfTrue) break;
        const size_t target = branch.target();
        if (target <= at + 1 || target >= ops.size()) break;
        const bool if_false = branch.kind() == OpKind::IfFalse;
        cases.push_back({test.string().get(), static_cast<uint32_t>(if_false ? at + 2 : target)});
        at = if_false ? target : at + 2;
    }
    if (cases.size() < STRING_CASE_TABLE_FEWEST) {
        marked.set_case_table(cases.empty() ? Op::CASES_NONE : Op::CASES_SHORT,
                              static_cast<uint32_t>(cases.size()));
        return;
    }
    if (info.string_cases.size() > 0xFFFF) {
        marked.set_case_table(Op::CASES_NONE, 0);
        return;
    }
    StringCaseTable table;
    table.miss = static_cast<uint32_t>(at);
    table.entries.resize(std::bit_ceil(cases.size() * 2));
    const size_t mask = table.entries.size() - 1;
    for (const StringCaseTable::Entry& c : cases) {
        size_t i = StringCaseTable::slot_of(c.string, mask);
        while (table.entries[i].string != nullptr && table.entries[i].string != c.string) i = (i + 1) & mask;
        // (A string repeated goes to its first case.)
        if (table.entries[i].string == nullptr) table.entries[i] = c;
    }
    const auto index = static_cast<uint32_t>(info.string_cases.size());
    info.string_cases.push_back(std::move(table));
    marked.set_case_table(Op::CASES_TABLE, index);
}

// Where the chain of string cases that `head` marked with its table goes
// with `string` (interned) in its local. (Out of line, to keep the loop
// small: a chain long enough for a table takes more than the call.)
[[gnu::noinline]] uint32_t string_case_to(const VerifiedMethodInfo& info, const Op& head,
                                          const void* string) {
    return info.string_cases[head.case_table()].find(string);
}

// Runs a fast-call native, which never fails, as `CallNative` runs it,
// giving its result as its two words (`frame_entry::load_words`). The
// result is made in storage of its own and its value read out, with no
// destructor run after it: what it holds then is a value, which is
// trivially destructible, so there is nothing to destroy. (The result's
// destructor, which the compiler keeps out of line for the error's sake,
// was a call after every native.) A native stores a result as its tag byte
// and its payload: a copy of all 16 bytes at once would wait for both stores
// to land instead of being forwarded from them.
[[gnu::always_inline]] inline frame_entry::ValueWords run_fast_call_words(NativeFn native, Activation& act,
                                                                          const Value& receiver,
                                                                          std::span<const Value> args) {
    static_assert(std::is_trivially_destructible_v<Value>);
    alignas(Result<Value>) unsigned char storage[sizeof(Result<Value>)];
    const Result<Value>* const r =
        ::new (static_cast<void*>(storage)) Result<Value>(native(act, receiver, args));
    if (!r->has_value()) [[unlikely]]
        fatal("FastCall methods should not return Err");
    return frame_entry::load_words(**r);
}

// The same, as a value.
[[gnu::always_inline]] inline Value run_fast_call(NativeFn native, Activation& act, const Value& receiver,
                                                  std::span<const Value> args) {
    return value_of_words(run_fast_call_words(native, act, receiver, args));
}

// Whether `receiver` is an object that a forwarding body's receiver check
// (its class `receiver_class`) passes as it is.
[[gnu::always_inline]] inline bool forwarding_receiver_passes(const ClassData* receiver_class,
                                                              const Value& receiver) {
    if (receiver.kind() != Value::Kind::Object) return false;
    const Object o = receiver.as_object();
    return o && (o.instance_class().get() == receiver_class || o.is_of_type(*receiver_class));
}

// Whether frames of `frame_len` values in all, set up in place from
// `window`, would fit on the operand stack.
[[gnu::always_inline]] inline bool operand_room_for(Avm2& avm2, const Value* window, uint32_t frame_len) {
    const Value* const top = const_cast<StackData&>(avm2.stack).take(0);
    const Value* const end = window + frame_len;
    return !(end > top && static_cast<size_t>(end - top) > StackData::SIZE - avm2.stack.used());
}

// The remainder of `a` by `b` converted to an int, as `ModuloI` gives it for
// operands that are not both ints: each converted to a Number, the divisor
// first, and the Number remainder wrapped to 32 bits. (Out of the loop: the
// int operands are the common case there.)
[[gnu::noinline]] Result<Value> remainder_to_int(Activation& act, const Value& a, const Value& b) {
    const double y = VINDLE_TRY(b.coerce_to_number<Error>(act));
    const double x = VINDLE_TRY(a.coerce_to_number<Error>(act));
    return Value::integer(wrapping_i32(globals::math::modulo(x, y)));
}

// NewObject's literal of `n` pairs (1 or more) at `pairs` when the quick way
// gives none (`ScriptObject::new_literal_checked`), its operands worked out
// again from the op: the op's common way keeps nothing across its call.
[[gnu::noinline]] Object new_literal_checked_at(Activation& act, const Op& site, const Value* pairs,
                                                uint32_t n) {
    const ClassObject object_class = ClassObject::from_object(act.avm2().system.object).value();
    auto* const keys = reinterpret_cast<LiteralSite*>(static_cast<uintptr_t>(site.word()));
    return ScriptObject::new_literal_checked(act.gc(), object_class, &site, keys, pairs, n);
}

// Whether `d` has no bound method of index `a` or `b` (a method read as a
// value), which a call of that index runs instead of the vtable's entry.
// (The search out of line: most objects have no bound method at all.)
[[gnu::noinline]] bool lacks_bound_methods_of(const ScriptObjectData& d, uint32_t a, uint32_t b) {
    return !d.bound_method(a) && !d.bound_method(b);
}
[[gnu::always_inline]] inline bool lacks_bound_methods(const ScriptObjectData& d, uint32_t a, uint32_t b) {
    return !d.may_have_bound_methods() || lacks_bound_methods_of(d, a, b);
}

// The native a function called with one argument on `receiver` comes to,
// when its call may run that native at once: the function forwards in the
// one-argument form (`Forwarding::through_method`) to a method of the
// receiver's vtable that forwards the same way to a fast-call native which
// takes the argument as it is; both bodies take the argument as it is, no
// method runner is installed, and both frames, set up in place from
// `window`, would fit with room to spare (call depth, native and operand
// stack) and count their ticks without reading the clock. The call then
// counts those ticks, and `outer` and `inner` are the two forwardings (for
// their return coercions). Null, with nothing changed, for any other call,
// which takes the function's frame.
//
// What the receiver's vtable gives (the two entries, their methods' forms and
// flags) is kept with the forwarding for the last vtable that passed, and
// a receiver of that vtable with no bound method of either index (which the
// look-up would take instead of the entry) reuses it.
[[gnu::noinline]] const MethodData* forwarding_of_one_checked(gc::Mutation& mc, Avm2& avm2, const Method& m,
                                                              const Value& receiver, const Value& arg,
                                                              const Value* window, const Forwarding*& outer,
                                                              const Forwarding*& inner) {
    const VerifiedMethodInfo* info = m->verified.get();
    const Forwarding& fw = info->forwarding;
    const MethodData* native = nullptr;
    const Forwarding* through = nullptr;
    uint32_t frames_len = 0;
    if (const VTableData* seen = fw.seen_vtable.as_ptr();
        seen != nullptr && receiver.is_object() && receiver.as_object().data().vtable().get() == seen &&
        lacks_bound_methods(receiver.as_object().data(), fw.method_id, fw.seen_inner->method_id)) [[likely]] {
        if (!forwarding_receiver_passes(fw.receiver_class, receiver)) return nullptr;
        native = fw.seen_native;
        through = fw.seen_inner;
        frames_len = fw.seen_frames_len;
    } else {
        if (!fw.receiver_class || !info->call.in_place || m->is_native || info->call.params.size() != 1 ||
            info->call.params[0] != CallShape::Param::Any)
            return nullptr;
        if (!forwarding_receiver_passes(fw.receiver_class, receiver)) return nullptr;
        const ScriptObjectData& d = receiver.as_object().data();
        const ClassBoundMethod* e = vtable_method_entry(d, fw.method_id);
        if (!e || !vtable_method_runs_at_once(*e) || e->method->is_native) return nullptr;
        const VerifiedMethodInfo* info2 = e->method->verified.get();
        if (!info2 || !info2->forwarding.through_method || info2->forwarding.receiver_class ||
            !info2->call.in_place || info2->call.params.size() != 1 ||
            info2->call.params[0] != CallShape::Param::Any)
            return nullptr;
        const ClassBoundMethod* e2 = vtable_method_entry(d, info2->forwarding.method_id);
        if (!e2 || !vtable_method_runs_at_once(*e2) || !e2->method->is_native) return nullptr;
        native = &*e2->method.data();
        through = &info2->forwarding;
        frames_len = info->call.frame_len + info2->call.frame_len;
        fw.seen_vtable.set(mc, gc::GcWeak<VTableData>::from_raw(const_cast<VTableData*>(d.vtable().get())));
        fw.seen_native = native;
        fw.seen_inner = through;
        fw.seen_frames_len = frames_len;
    }
    if (!fast_call_takes_as_they_are(avm2, *native, std::span<const Value>(&arg, 1))) return nullptr;
    // Room for both frames, with plenty to spare: past it the frames are
    // taken, and any limit falls where it always did.
    if (avm2.method_runner || avm2.avm2_tick_counter + 2 >= TICKS_PER_CLOCK_READ || avm2.call_depth == 0 ||
        avm2.call_depth + 2 >= Avm2::MAX_CALL_DEPTH)
        return nullptr;
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (avm2.native_stack_base > here && avm2.native_stack_base - here > Avm2::NATIVE_STACK_BUDGET / 2)
        return nullptr;
    if (!operand_room_for(avm2, window, frames_len)) return nullptr;
    avm2.avm2_tick_counter += 2;
    outer = &fw;
    inner = through;
    return native;
}

// The native's result `r` of a call `forwarding_of_one_checked` let run, as
// the returns of the two bodies coerce it: the inner's, then the outer's.
// (Out of the loop: most such returns coerce nothing.)
[[gnu::noinline]] Result<Value> coerce_forwarded_result(Activation& act, Value r, const Forwarding& inner,
                                                        const Forwarding& outer) {
    for (const Forwarding* f : {&inner, &outer})
        if (f->return_class) r = VINDLE_TRY(r.coerce_to_type<Error>(act, *f->return_class));
    return r;
}
// (Most functions called so do not forward at all: that is told in line,
// before the checks above.)
[[gnu::always_inline]] inline const MethodData* forwarding_of_one_to_run(
    gc::Mutation& mc, Avm2& avm2, const Method& m, const Value& receiver, const Value& arg,
    const Value* window, const Forwarding*& outer, const Forwarding*& inner) {
    const VerifiedMethodInfo* info = m->verified.get();
    if (!info || !info->forwarding.through_method) return nullptr;
    return forwarding_of_one_checked(mc, avm2, m, receiver, arg, window, outer, inner);
}

// new v(args): a class object constructs an instance, a function object an
// object from its prototype.
Result<Value> construct_value(Activation& act, const Value& ctor, std::span<const Value> args) {
    if (ctor.is_nullish()) return fail(make_null_or_undefined_error(act, ctor, nullptr));
    if (ctor.is_object()) {
        if (auto co = ClassObject::from_object(ctor.as_object())) return co->construct_with_args(act, args);
        if (ctor.as_object().kind() == ObjectKind::FunctionObject)
            return FunctionObject::construct(act, ctor.as_object(), args);
    }
    return fail(make_error_no_args_runtime(act, 1007, type_error));
}

// The text of an E4X escape: for attribute values & < " and the whitespace
// controls, for element content & < >.
common::AvmString escape_xml(Activation& act, common::AvmString s, bool attribute) {
    wstr::WStr text = s.as_wstr();
    std::vector<uint16_t> out;
    out.reserve(text.len());
    for (size_t i = 0; i < text.len(); ++i) {
        uint16_t c = static_cast<uint16_t>(text.unit(i));
        const char* e = nullptr;
        if (c == '&')
            e = "&amp;";
        else if (c == '<')
            e = "&lt;";
        else if (!attribute && c == '>')
            e = "&gt;";
        else if (attribute && c == '"')
            e = "&quot;";
        else if (attribute && c == '\n')
            e = "&#xA;";
        else if (attribute && c == '\r')
            e = "&#xD;";
        else if (attribute && c == '\t')
            e = "&#x9;";
        if (e)
            for (; *e; ++e) out.push_back(static_cast<uint16_t>(*e));
        else
            out.push_back(c);
    }
    if (out.size() == text.len()) return s;
    return common::AvmString::make(act.gc(), wstr::WString::from_buf(wstr::Units(std::move(out))));
}

}  // namespace

namespace {

// The handler of the op at `failing` that takes `error`: its target, with the
// operand stack holding only the caught value and the scopes of the method
// given back; none when no handler takes it.
std::optional<size_t> handle_err(Activation& act, const VerifiedMethodInfo& info, size_t failing,
                                 const Error& error) {
    auto value = caught_value(error);
    if (!value) return std::nullopt;
    for (const auto& e : info.exceptions) {
        if (!(e.first <= failing && failing < e.end)) continue;
        if (e.catch_type && !value->is_of_type(act, *e.catch_type)) continue;
        act.frame[act.stack_base] = *value;
        auto& scopes = act.avm2().scope_stack;
        scopes.truncate(act.scope_base);
        return e.target;
    }
    return std::nullopt;
}

}  // namespace

namespace {

// A call from a running body to a verified bytecode method can set the
// callee's frame up in place: the loop goes on with the callee's ops, and its
// return goes back to the caller's, with no nested C++ call. Each such frame
// keeps what the loop needs to go back to its caller, and the callee's
// activation, which natives it calls hold by reference; the records live in
// one pool per runtime (`Avm2::in_place_frames`), taken and given back in
// stack order by every loop running on it.
}  // namespace

struct InPlaceFrame {
    alignas(Activation) unsigned char activation[sizeof(Activation)];
    // (Null while the frame's arguments are set up: it is not running yet.)
    Activation* caller = nullptr;
    const Op* caller_ip = nullptr;  // the op after the call
    Value* caller_sp = nullptr;     // the caller's stack top without the call's operands
    bool push_result = false;

    Activation& callee() { return *std::launder(reinterpret_cast<Activation*>(activation)); }
    // The record of a frame set up in place, from its activation.
    static InPlaceFrame& of(Activation& callee) {
        return *std::launder(reinterpret_cast<InPlaceFrame*>(reinterpret_cast<unsigned char*>(&callee) -
                                                             offsetof(InPlaceFrame, activation)));
    }
};

void InPlaceFramesDeleter::operator()(InPlaceFrame* frames) const { delete[] frames; }

// The running frames set up in place are the records below the runtime's
// top that have a caller; each call stack entry lies above the records below
// its `in_place_below`, and below the rest.
RunningMethods::RunningMethods(const Avm2& avm2)
    : entries_(avm2.call_stack.frames().data()),
      entries_left_(avm2.call_stack.len()),
      records_(avm2.in_place_frames.get()),
      records_top_(avm2.in_place_top) {}

MethodData* RunningMethods::next() {
    for (;;) {
        const InPlaceFrame* const below =
            entries_left_ > 0 && entries_[entries_left_ - 1].in_place_below != nullptr
                ? entries_[entries_left_ - 1].in_place_below
                : records_;
        if (below > records_top_) fatal("AVM2 call stack entry above the frames set up in place");
        while (records_top_ > below) {
            const InPlaceFrame& f = *--records_top_;
            if (f.caller != nullptr)
                return std::launder(reinterpret_cast<const Activation*>(f.activation))->method.data().get();
        }
        if (entries_left_ == 0) return nullptr;
        if (MethodData* m = entries_[--entries_left_].method.get()) return m;
    }
}

CallStack capture_call_stack(const Avm2& avm2) {
    MethodData* innermost[CallStack::CAPTURE_LIMIT];
    size_t n = 0;
    RunningMethods running(avm2);
    while (n < CallStack::CAPTURE_LIMIT)
        if (MethodData* m = running.next())
            innermost[n++] = m;
        else
            break;
    CallStack c;
    while (n > 0) c.push(gc::Gc<MethodData>::from_raw(innermost[--n]));
    return c;
}

namespace {

// No more frames can be nested than calls: past this, calls nest in C++.
constexpr uint32_t IN_PLACE_FRAME_CAPACITY = Avm2::MAX_CALL_DEPTH + Avm2::ERROR_HEADROOM_CALLS;

// The runtime's records, made on first use.
[[gnu::noinline]] void take_in_place_frames(Avm2& avm2) {
    if (avm2.in_place_frames) return;
    avm2.in_place_frames.reset(new InPlaceFrame[IN_PLACE_FRAME_CAPACITY]);
    avm2.in_place_top = avm2.in_place_frames.get();
}

// One past the runtime's last record.
[[gnu::always_inline]] inline const InPlaceFrame* in_place_end(const Avm2& avm2) {
    return avm2.in_place_frames.get() + IN_PLACE_FRAME_CAPACITY;
}

// What a frame set up in place is charged of the native stack: about what
// `function::exec` and a nested loop take in a Release build, so that deep
// recursion stops at about the depth it stopped at when every call nested.
constexpr uintptr_t IN_PLACE_FRAME_BYTES = 3904;

// The pool's top below which one more frame set up in place by the loop whose
// native frame is at `here` passes the room check within the plain limits,
// and fits in the pool. Such frames are the only calls a loop nests without
// a C++ call, and each adds one to the depth and its charge to the native
// stack's base, so both limits fall at a known count of them, worked out once
// per loop run instead of per call. A call at or past it takes the full check
// (with whatever headroom is given). Reckoned from the depth, base and top at
// the loop's first frame set up in place; none when no call has entered a
// frame yet (the first call notes the stack's base), nor while a method
// runner stands in for the loop (installed before any script runs), whose
// calls never set frames up in place.
[[gnu::noinline]] InPlaceFrame* in_place_room_top(const Avm2& avm2, uintptr_t here) {
    InPlaceFrame* const top = avm2.in_place_top;
    const uint32_t depth = avm2.call_depth;
    if (depth == 0 || depth >= Avm2::MAX_CALL_DEPTH || avm2.method_runner) return top;
    uint64_t levels = Avm2::MAX_CALL_DEPTH - depth;
    // The in-place frame n levels up passes while base + n * charge - here
    // stays within the budget (a base at or below `here` always passes).
    const int64_t used = static_cast<int64_t>(avm2.native_stack_base - here);
    const int64_t left = static_cast<int64_t>(Avm2::NATIVE_STACK_BUDGET) - used;
    if (left < 0) return top;
    levels = std::min<uint64_t>(levels, static_cast<uint64_t>(left) / IN_PLACE_FRAME_BYTES + 1);
    levels = std::min<uint64_t>(levels, static_cast<uint64_t>(in_place_end(avm2) - top));
    return top + levels;
}

// A frame set up in place starts at its receiver's slot in the caller's
// operand stack: the receiver and the arguments, which the call op left
// there, are its first registers already, and the rest of its window lies
// above them. The part of the window above the caller's is not given back
// when the frame returns: the next call from the same caller takes the same
// place again, and finds it taken already, so that neither the return clears
// it nor the call takes it. What stays taken above a returning frame's caller
// is dead: the slots of returned frames, which hold values still (the
// collector traces them as any taken slot) and are never read before they
// are written, every register past the parameters being cleared on entry
// (by the general entry, up to `CallShape::cleared_end`: the registers past
// it the body writes first). It
// is kept to this many slots; the frame that would leave more gives back
// what lies above its caller's window, as before. Whatever stays is given
// back with the window of the loop's entry frame.
constexpr ptrdiff_t KEPT_IN_PLACE_SLOTS = 256;

// The end of a window of `frame_bytes` bytes (`CallShape::frame_bytes`)
// that starts at `window`: one add, where `window + frame_len` scales the
// count first.
[[gnu::always_inline]] inline const Value* window_end(const Value* window, uint64_t frame_bytes) {
    return reinterpret_cast<const Value*>(reinterpret_cast<const unsigned char*>(window) + frame_bytes);
}

// Where the operand stack of a window at `window` starts, for `shape`: one
// add (`CallShape::locals_bytes`).
[[gnu::always_inline]] inline Value* window_stack(Value* window, const CallShape& shape) {
    return reinterpret_cast<Value*>(reinterpret_cast<unsigned char*>(window) + shape.locals_bytes);
}

// Takes what the window of a call set up in place at `window` needs of the
// value stack past its top, for `shape`; false when the value stack has no
// room for it.
[[gnu::always_inline]] inline bool take_in_place_window(StackData& stack, Value* window,
                                                        const CallShape& shape) {
    Value* const top = stack.take(0);
    const Value* const end = window_end(window, shape.frame_bytes);
    // (The slots added are undefined.)
    if (end > top) [[unlikely]]
        return stack.take(static_cast<uint32_t>(end - top)) != nullptr;
    return true;
}

// What stays taken above `caller`'s window once a frame it called in place
// returns is given back when it is more than `KEPT_IN_PLACE_SLOTS`.
[[gnu::noinline]] void release_above_caller(Avm2& avm2, const Activation& caller) {
    Value* const end = caller.frame + caller.frame_len;
    if (avm2.stack.take(0) - end > KEPT_IN_PLACE_SLOTS) avm2.stack.give_back(end);
}

// A returning in-place frame's window stays taken unless more than
// `KEPT_IN_PLACE_SLOTS` would stay so above its caller's. (Its window starts
// within the caller's, so more than that many slots above it is a first
// test.)
[[gnu::always_inline]] inline void release_in_place_window(Avm2& avm2, const Activation& caller,
                                                           Value* window) {
    if (avm2.stack.take(0) - window > KEPT_IN_PLACE_SLOTS) [[unlikely]]
        release_above_caller(avm2, caller);
}

// Gives back what the innermost in-place frame `f` (the pool's top record)
// took (its place on the call stack with its record, its scopes, its window
// as `release_in_place_window` does, its count in the depth and the native
// stack) and ends its activation; the record stays for the loop to read its
// caller from. (No frame set up in place changes the caller movie: such a
// call runs through `exec`.)
[[gnu::always_inline]] inline InPlaceFrame& leave_in_place_frame(Avm2& avm2, InPlaceFrame& f) {
    avm2.in_place_top = &f;
    Activation& callee = f.callee();
    avm2.scope_stack.truncate(callee.scope_base);
    release_in_place_window(avm2, *f.caller, callee.frame);
    --avm2.call_depth;
    avm2.native_stack_base -= IN_PLACE_FRAME_BYTES;
    callee.~Activation();
    return f;
}

// The parameters of a frame set up in place from arguments that do not all
// fit as they are, where `frame_entry::store_fitting_parameters` found one
// that needs more: every parameter coerced from the first (what was stored before
// is overwritten) and completed with its default, the frame without a
// default XML namespace meanwhile (as `exec` sets it after them); false with
// `err` set when that fails. The arguments may be the frame's own registers:
// each is read before its register is written.
[[gnu::noinline]] bool coerce_arguments_in_place(Activation& callee, Method method,
                                                 std::span<const Value> args, std::optional<Error>& err) {
    callee.stack_top = 1;
    std::optional<Namespace> dxns = std::exchange(callee.default_xml_namespace, std::nullopt);
    auto set_up = coerce_and_setup_arguments(callee, method, args);
    if (set_up) {
        callee.stack_top = callee.stack_base;
        callee.default_xml_namespace = dxns;
        return true;
    }
    err.emplace(std::move(set_up).error());
    return false;
}

// Whether a call of `method`, which runs a movie of its own, makes that movie
// the caller movie of `c` (another than it is).
[[gnu::noinline]] bool changes_caller_movie(const UpdateContext& c, const Method& method) {
    const common::SwfMovie movie = method->unit->movie();
    return movie && movie != c.caller_movie;
}

// Sets up the frame of a call of `method` (verified, its call shape
// `in_place`) from `caller`'s running body as `exec` would: the record of the
// new frame, its caller's place for the loop to fill; null when the call is to
// go through `exec` instead (no room, no window, another caller movie), or when
// it failed before the callee ran (`err` then holds the error, the caller's).
// `window` is the receiver's slot in the caller's operand stack, the
// arguments right after it; `self` is written there unless it is that slot.
// Below `room_top` (`in_place_room_top`) the call has room as it is.
[[gnu::always_inline]] inline InPlaceFrame* enter_in_place_frame(InPlaceFrame* room_top, Activation& caller,
                                                                 Method method, const CallShape& shape,
                                                                 const ScopeChain& scope, Value* window,
                                                                 const Value& self, Object super,
                                                                 std::span<const Value> args,
                                                                 std::optional<Error>& err) {
    Avm2& avm2 = caller.avm2();
    // A failed room check is `exec`'s to report, and so is a call that a
    // method runner is to run.
    if (avm2.in_place_top >= room_top) [[unlikely]] {
        if (avm2.method_runner || !frame_entry::room_for_a_call(avm2) ||
            avm2.in_place_top == in_place_end(avm2))
            return nullptr;
    }
    if (!take_in_place_window(avm2.stack, window, shape)) [[unlikely]]
        return nullptr;
    // A call within one translation unit keeps the caller movie as it is
    // (a running frame always has its method); one that would change it
    // runs through `exec`, which changes it and gives it back.
    if (UpdateContext* c = caller.context;
        method->unit != caller.method->unit && c != nullptr && shape.own_movie) [[unlikely]] {
        if (changes_caller_movie(*c, method)) return nullptr;
    }
    InPlaceFrame& f = *avm2.in_place_top++;
    // (Not on the call stack until its arguments are set up, which may call
    // out: `RunningMethods` passes over a record without a caller.)
    f.caller = nullptr;
    ++avm2.call_depth;
    avm2.native_stack_base += IN_PLACE_FRAME_BYTES;
    // (The chain's domain is found by walking it to its root: once.)
    const auto scope_domain = scope.domain();
    Activation* callee = new (f.activation)
        Activation(caller, scope_domain ? scope_domain : caller.domain(), scope, window, shape.counts, super,
                   avm2.scope_stack.size(), method, (shape.flags & swf::avm2::MethodFlags::SET_DXNS) != 0);
    // `frame_entry::set_up_frame` without a varargs object, and with nothing
    // to store when the arguments fit as they are.
    if (&self != window) frame_entry::copy_value(window, self);
    if (args.size() != shape.param_count || !frame_entry::arguments_fit(shape, args)) [[unlikely]] {
        // Most calls of a function with optional parameters give fewer
        // arguments (Haxe's `__string_rec(v, "")` with its three): each
        // argument and default that fits is stored here, in line (the
        // arguments in their registers only checked, when every default
        // past them fits as it is).
        if (!frame_entry::store_fitting_defaults(method, shape, args, callee->frame + 1) &&
            !frame_entry::store_fitting_parameters(method, shape, args, callee->frame + 1) &&
            !coerce_arguments_in_place(*callee, method, args, err)) {
            f.caller = &caller;
            leave_in_place_frame(avm2, f);
            return nullptr;
        }
    }
    for (uint32_t i = shape.param_count + 1; i < shape.cleared_end; ++i) window[i] = Value::undefined();
    // Now on the call stack. (It holds the loop's entry frame at least, so
    // this is never the run's first call, which restarts the clock.)
    f.caller = &caller;
    // The callee's entry counts a tick; a time-out there is the call's.
    if (tick_reaches_clock_read(avm2.avm2_tick_counter)) [[unlikely]] {
        auto in_time = check_time(*callee);
        if (!in_time) {
            leave_in_place_frame(avm2, f);
            err.emplace(std::move(in_time).error());
            return nullptr;
        }
    }
    return &f;
}

// What a loop's calls that set frames up in place share: the top of the
// runtime's records below which a call has room as it is
// (`in_place_room_top`), worked out by the loop's first call that takes the
// full check (null until then: no top is below it, nor the runtime's top
// before it has records, so that every call takes that check meanwhile).
struct InPlaceCalls {
    InPlaceFrame* room_top = nullptr;
};

// Whether a call whose frame of `frame_bytes` bytes would start at `window`
// would have it set up in place as it is (room below `room_top`, a window
// the value stack has taken) and count its entry tick (`ticks` of them, for
// calls made one after the other from there) before the clock's read: what
// a call that does its callee's work without the frame checks first, so
// that nothing the frame would show is missed.
[[gnu::always_inline]] inline bool frame_in_place_unseen(const InPlaceCalls& calls, Avm2& avm2,
                                                         const Value* window, uint64_t frame_bytes,
                                                         uint32_t ticks = 1) {
    return avm2.in_place_top < calls.room_top && window_end(window, frame_bytes) <= avm2.stack.take(0) &&
           avm2.avm2_tick_counter + ticks < TICKS_PER_CLOCK_READ;
}

// The forwarding of a function called with no arguments on `receiver`, when
// its call may run the native at once (`MethodData::NoArgumentForwarding`,
// read from the method record alone): the receiver passes the body's check
// as it is, and the function's frame would have been set up in place as it
// is and count its tick without reading the clock (`frame_in_place_unseen`:
// room below the loop's `room_top`, which a method runner never gives, a
// window the value stack has taken). The call then counts that tick. Null,
// with nothing changed, for any other call, which takes the function's frame
// (and with it the full checks).
[[gnu::always_inline]] inline const MethodData::NoArgumentForwarding* forwarding_to_run(
    const InPlaceCalls& calls, Avm2& avm2, const Method& m, const Value& receiver, const Value* window) {
    const MethodData::NoArgumentForwarding& fw = m->no_argument_forwarding;
    if (!fw.native) return nullptr;
    if (!forwarding_receiver_passes(fw.receiver_class, receiver)) return nullptr;
    if (!frame_in_place_unseen(calls, avm2, window, fw.frame_bytes)) return nullptr;
    ++avm2.avm2_tick_counter;
    return &fw;
}

// Whether the `argc` arguments of a call through the lean way `way` (after
// the receiver at `window`) each go into their parameter as they are, where
// one does not fit it by its kind: each then fits by its kind, or its
// parameter is of a class the argument needs no coercion for
// (`frame_entry::fits_class_as_is`: null or an object of exactly that class,
// any value but undefined for Object), as the general entry's
// `frame_entry::store_fitting_parameters` stores it. (Haxe's library
// functions that take a Date, say.)
[[gnu::noinline]] bool lean_arguments_fit_their_classes(const CallMethodSite::Way& way, const Value* window,
                                                        uint32_t argc) {
    const CallShape& shape = way.info->call;
    const auto& resolved = way.entry->method->resolved_params;
    if (resolved.size() != shape.param_count || argc > shape.param_count) return false;
    for (uint32_t i = 0; i < argc; ++i) {
        const Value& v = window[1 + i];
        if (frame_entry::argument_fits(shape.params[i], v)) continue;
        if (shape.params[i] != CallShape::Param::Coerced || !resolved[i].param_type ||
            !frame_entry::fits_class_as_is(*resolved[i].param_type, v))
            return false;
    }
    return true;
}

// Whether `v` goes into the first parameter of `way`'s method, of the class
// `way.first_param_class`, as it is (`frame_entry::fits_class_as_is`): null,
// or an object of exactly that class.
[[gnu::always_inline]] inline bool fits_first_param_class(const CallMethodSite::Way& way, const Value& v) {
    if (v.kind() == Value::Kind::Null) return true;
    return v.kind() == Value::Kind::Object && v.as_object() &&
           v.as_object().instance_class().get() == way.first_param_class;
}

// Whether `way` is lean and the `argc` arguments of a call through it (after
// the receiver at `window`) each fit their parameter as they are, which
// `enter_fitting_frame` then takes as seen. The way's byte tells a call of
// one argument, tested against the kinds the way keeps, a way that is not
// lean (a slot-reading getter's, a native's) and a call of none from one of
// any other count, a test each; an argument that does not fit by its kind
// is tested against its parameter's class (`lean_arguments_fit_their_classes`).
[[gnu::always_inline]] inline bool lean_arguments_fit(const CallMethodSite::Way& way, const Value* window,
                                                      uint32_t argc) {
    if (way.lean == CallMethodSite::Way::LEAN_ONE_ARG) [[likely]] {
        if (frame_entry::kind_among(way.first_param_kinds, window[1])) [[likely]]
            return true;
        if (way.first_param_class) return fits_first_param_class(way, window[1]);
        return way.class_params && lean_arguments_fit_their_classes(way, window, 1);
    }
    if (way.lean == CallMethodSite::Way::NOT_LEAN) return false;
    if (way.lean == CallMethodSite::Way::LEAN_NO_ARGS) return true;
    const CallShape::Param* params = way.info->call.params.data();
    // (A first parameter of a class, as Haxe's library functions that take
    // a Date have, is tested against the class the way keeps.)
    uint32_t i = 0;
    if (way.first_param_class) {
        if (!fits_first_param_class(way, window[1])) return false;
        i = 1;
    }
    // (Two arguments, written out: tested against the kinds the way keeps.)
    if (argc == 2) {
        if ((i == 1 || frame_entry::kind_among(way.first_param_kinds, window[1])) &&
            frame_entry::kind_among(way.second_param_kinds, window[2])) [[likely]]
            return true;
        return way.class_params && lean_arguments_fit_their_classes(way, window, argc);
    }
    for (; i < argc; ++i)
        if (!frame_entry::argument_fits(params[i], window[1 + i])) [[unlikely]]
            return way.class_params && lean_arguments_fit_their_classes(way, window, argc);
    return true;
}

// `enter_in_place_frame` for the common `CallMethod`, with only the work
// such a call has: the call by the op before `ip` of the entry a site's
// `lean` way keeps (its method verified, its frames set up in place, no other
// caller movie to switch to, no default XML namespace of its own), with its
// receiver at `sp` and its arguments after it, each of which fits its
// parameter as it is, with room as it is (below `room_top`), a window the
// value stack has taken already. Writes the whole record in one place, the
// caller's place included (the record alone puts the frame on the call
// stack), and moves `ip` and `sp` to the callee's first op and operand stack.
// Null with nothing changed for any other call, which `enter_in_place_frame`
// sets up. (The callee's entry tick is the loop's to count, once the callee
// runs: `fitting_entry_tick`.) Nothing it does calls out of the loop.
//
// `WITH_DEFAULTS` for a `lean_with_defaults` way's calls, which pass fewer
// arguments: the parameters past them take their defaults, as they are, and
// the registers past the parameters are cleared as the general entry clears
// them (up to `CallShape::cleared_end`), with the constants the body's first
// ops store after them stored at once (the frame then starts past those ops).
template <bool WITH_DEFAULTS>
[[gnu::always_inline]] inline InPlaceFrame* enter_fitting_frame(InPlaceCalls& calls, Activation& caller,
                                                                const CallMethodSite::Way& way, const Op*& ip,
                                                                Value*& sp) {
    Value* const window = sp;
    Avm2& avm2 = caller.avm2();
    if (avm2.in_place_top >= calls.room_top) [[unlikely]]
        return nullptr;
    const VerifiedMethodInfo& info = *way.info;
    const CallShape& shape = info.call;
    const Op& call = ip[-1];
    // (A `lean` way's calls pass as many arguments as there are parameters,
    // a `lean_with_defaults` way's fewer.)
    const uint32_t argc = call.args();
    // (A `lean` way's arguments were seen to fit by its caller:
    // `lean_arguments_fit`. One or two arguments, the most common counts,
    // written out: tested against the kinds the way keeps.)
    if constexpr (WITH_DEFAULTS) {
        if (argc == 1) {
            if (!frame_entry::kind_among(way.first_param_kinds, window[1])) [[unlikely]]
                return nullptr;
        } else if (argc == 2) {
            if (!frame_entry::kind_among(way.first_param_kinds, window[1]) ||
                !frame_entry::kind_among(way.second_param_kinds, window[2])) [[unlikely]]
                return nullptr;
        } else {
            const CallShape::Param* params = shape.params.data();
            for (uint32_t i = 0; i < argc; ++i)
                if (!frame_entry::argument_fits(params[i], window[1 + i])) [[unlikely]]
                    return nullptr;
        }
    }
    const ClassBoundMethod& e = *way.entry;
    const Method& method = e.method;
    // A window past what the value stack has taken is left to
    // `enter_in_place_frame`: this function then calls nothing that returns
    // to it.
    if (window_end(window, shape.frame_bytes) > avm2.stack.take(0)) [[unlikely]]
        return nullptr;
    InPlaceFrame& f = *avm2.in_place_top++;
    f.caller = &caller;
    f.caller_ip = ip;
    f.caller_sp = window;
    f.push_result = call.push_result();
    ++avm2.call_depth;
    avm2.native_stack_base += IN_PLACE_FRAME_BYTES;
    // (A lean way's entry has a domain of its own: `set_way_info`.)
    const gc::Gc<DomainData> domain = gc::Gc<DomainData>::from_raw(const_cast<DomainData*>(way.domain));
    Activation* callee =
        new (f.activation) Activation(caller, domain, *e.scope, window, shape.counts, e.super_class_obj,
                                      avm2.scope_stack.size(), method, false);
    const Op* const body = info.ops.data();
    callee->ops = body;
    if constexpr (WITH_DEFAULTS) {
        // The defaults past the arguments, the registers cleared past the
        // parameters and the body's first run of constants, in one copy
        // (`CallShape::entry_fill`).
        const Value* fill = shape.entry_fill.data() + (argc - shape.defaults_fit_from);
        Value* const from = window + 1 + argc;
        std::memcpy(static_cast<void*>(from), fill,
                    (shape.cleared_end + shape.fill_skips_ops - 1 - argc) * sizeof(Value));
        sp = window_stack(window, shape);
        ip = body + shape.fill_skips_ops;
        return &f;
    } else {
        sp = window_stack(window, shape);
        // (Walked up to the callee's operand stack, where its `sp` starts,
        // past `CallShape::cleared_end` when there are any before it. The
        // way tells whether there are, so that the count of arguments is
        // read again only then.)
        if (way.clears_registers) {
            asm volatile("" ::: "memory");
            for (Value* r = window + 1 + call.args(); r < sp; ++r) *r = Value::undefined();
        }
    }
    ip = body;
    return &f;
}

// `enter_in_place_frame` for a `Call` of a closure (a function object bound
// to no receiver nor class, made on every run of its function expression),
// with only the work such a call has: its method `info` kept by the op's
// site (`ClosureCallSite`: verified with frames set up in place, no other
// caller movie to switch to, no default XML namespace of its own, as many
// parameters as the op passes arguments), `argc` arguments, each of which
// fits its parameter as it is, with room as it is (below `room_top`), a
// window the value stack has taken already. The
// receiver is at `window` already, the arguments after it; `sp` is the
// caller's place for the result. Null with nothing changed for any other
// call, which `enter_in_place_frame` sets up. (The callee's entry tick is
// the loop's to count, once the callee runs: `fitting_entry_tick`.)
[[gnu::always_inline]] inline InPlaceFrame* enter_closure_frame(InPlaceCalls& calls, Activation& caller,
                                                                const FunctionObjectData& fn,
                                                                const VerifiedMethodInfo& info, uint32_t argc,
                                                                Value* window, Value* sp, const Op* ip) {
    if (caller.avm2().in_place_top >= calls.room_top) [[unlikely]]
        return nullptr;
    const CallShape& shape = info.call;
    const CallShape::Param* params = shape.params.data();
    // (One argument, the most common count, written out.)
    if (argc == 1) [[likely]] {
        if (!frame_entry::argument_fits(params[0], window[1])) [[unlikely]]
            return nullptr;
    } else {
        for (uint32_t i = 0; i < argc; ++i)
            if (!frame_entry::argument_fits(params[i], window[1 + i])) [[unlikely]]
                return nullptr;
    }
    const Method method = fn.method();
    Avm2& avm2 = caller.avm2();
    if (window_end(window, shape.frame_bytes) > avm2.stack.take(0)) [[unlikely]]
        return nullptr;
    InPlaceFrame& f = *avm2.in_place_top++;
    f.caller = &caller;
    f.caller_ip = ip;
    f.caller_sp = sp;
    f.push_result = true;
    ++avm2.call_depth;
    avm2.native_stack_base += IN_PLACE_FRAME_BYTES;
    const ScopeChain scope = fn.scope();
    // A closure whose own scopes extend the chain its caller runs in (one
    // made by a frame of its caller's method, most often) has that chain's
    // domain, which the caller took as its own when there is one (every
    // frame the loop runs does), else the caller's: the caller's, with no
    // walk to the chain's outermost entries.
    gc::Gc<DomainData> domain = caller.domain();
    if (fn.outer_scope_bits() != caller.outer.bits()) [[unlikely]] {
        if (const auto scope_domain = scope.domain()) domain = scope_domain;
    }
#ifndef NDEBUG
    else if (caller.outer.domain() && caller.outer.domain() != domain) {
        fatal("AVM2 frame outside the domain of its scopes");
    }
#endif
    Activation* callee = new (f.activation) Activation(caller, domain, scope, window, shape.counts, Object(),
                                                       avm2.scope_stack.size(), method, false);
    callee->ops = info.ops.data();
    for (uint32_t i = argc + 1; i < shape.locals; ++i) window[i] = Value::undefined();
    return &f;
}

// The verified form of the method of `fn`, a function object bound to no
// receiver nor class, when a call of it from `caller`'s running body with
// `argc` arguments may take the lean closure entry (`enter_closure_frame`,
// as a `Call` site's `ClosureCallSite` keeps it): its frames are set up in
// place, it has as many parameters, keeps the caller movie as it is and sets
// no default XML namespace of its own. Null for any other.
[[gnu::always_inline]] inline const VerifiedMethodInfo* closure_info_for_lean_entry(
    const Activation& caller, const FunctionObjectData& fn, uint32_t argc) {
    if (fn.is_bound()) return nullptr;
    const Method& m = fn.method();
    const VerifiedMethodInfo* info = m->verified.get();
    if (!info || m->is_native) return nullptr;
    const CallShape& shape = info->call;
    if (!shape.in_place || shape.param_count != argc || (shape.flags & swf::avm2::MethodFlags::SET_DXNS) ||
        (m->unit != caller.method->unit && shape.own_movie))
        return nullptr;
    return info;
}

// The call of a closure whose body only makes a closure
// (`ClosureCallSite::makes_closure`, its method `info` kept by the op's
// site), made here without a frame: the activation of one slot holding the
// argument and the closure over the receiver at `window` and that
// activation, as the body's ops make them in the loop, the closure left in
// the function's slot below `window` (the result's). Only where the call
// would have set its frame up in place (room as it is, below `room_top`,
// the argument fitting its parameter as it is, a window the value stack has
// taken) and each op would have taken its way in the loop (the argument
// fitting the slot as it is, cells ready in line, no marking under way),
// with the entry tick due before the clock's read (then counted): nothing
// the body does can then fail, call out or be seen from outside the frame,
// so that the frame would show nothing. False, with nothing changed that
// can be seen, for any other call.
[[gnu::always_inline]] inline bool closure_made_without_frame(InPlaceCalls& calls, Activation& caller,
                                                              const FunctionObjectData& fn,
                                                              const VerifiedMethodInfo& info, Value* window) {
    Avm2& avm2 = caller.avm2();
    const CallShape& shape = info.call;
    const Value& arg = window[1];
    if (!frame_in_place_unseen(calls, avm2, window, shape.frame_bytes) ||
        !frame_entry::argument_fits(shape.params[0], arg))
        return false;
    const Op* const ops = info.ops.data();
    const Method method(ops[3].method());
    const gc::Gc<ClassData> cls = ops[1].class_();
    if (!method->bound || !window[0].is_object() || !cls || !cls->vtable) return false;
    const VTableData& vtable = *cls->vtable;
    if (vtable.slots.size() != 1 || !fits_slot_as_is(vtable.slots[0].cls, arg)) return false;
    const gc::Gc<ScriptObjectData> activation = scope_object_in_line(caller.gc(), cls, &arg);
    if (!activation) return false;
    const Scope own[2] = {Scope{window[0], false}, Scope{Value::object(Object(activation)), false}};
    // (An activation made for a closure that is not made is garbage: no
    // one saw it.)
    const auto made = closure_of_two_scopes_in_line(caller, method, own, fn.scope().bits());
    if (!made) return false;
    ++avm2.avm2_tick_counter;
    window[-1] = Value::object(Object(made));
    return true;
}

// A value that is an int, as its uint32_t bits.
[[gnu::always_inline]] inline bool int_bits_of(const Value& v, uint32_t& out) {
    if (v.kind() != Value::Kind::Integer) return false;
    out = static_cast<uint32_t>(v.as_integer());
    return true;
}

// An int worked out without a frame by a body that only works out an int
// (`ClosureCallSite::computes_int`, its method's verified form and the
// body's codes kept by `site`), for a call `frame` stands for: where
// `frame.enter()` finds that the call's frame would show nothing, its ops
// run on the registers at `frame.regs()` (the receiver's and the
// parameters', which the frame would hold as they are:
// `only_computes_an_int`), `frame.outer_slot(op, x)` reads a `GetOuterSlot`
// op's int into `x` (false where that is no int, or where the frame's op
// would find no slot), and the int is given to `frame.give`. False, with
// nothing changed, where a register or slot the body reads holds no int:
// each op then takes its int way, and nothing the body does can fail, call
// out or be seen from outside the frame.
template <class Frame>
[[gnu::noinline]] bool int_worked_out_without_frame(const ClosureCallSite& site, Frame& frame) {
    if (!frame.enter()) return false;
    const Value* const regs = frame.regs();
    uint32_t stack[INT_BODY_MAX_DEPTH];
    uint32_t* top = stack;  // past the top
    // Each op goes to the next through a table of one label a code (32,
    // past the codes there are: a code outside them ends the walk).
    // clang-format off
    static void* const labels[32] = {
        &&local, &&local_add_const, &&outer_slot, &&add, &&subtract, &&multiply, &&and_, &&or_, &&xor_,
        &&add_local, &&add_const, &&subtract_const, &&multiply_const, &&and_const, &&or_const, &&xor_const,
        &&return_, &&return_local,
        &&bad, &&bad, &&bad, &&bad, &&bad, &&bad, &&bad, &&bad, &&bad, &&bad, &&bad, &&bad, &&bad, &&bad};
    // clang-format on
    static_assert(INT_BODY_CODES == 18, "a label for each code, in order");
    const Op* op = site.info->ops.data();
    const uint8_t* code = site.int_codes;
    uint32_t x;
#define INT_BODY_NEXT() goto* labels[*code++ & 31u]
#define INT_BODY_NEXT_OP() \
    ++op;                  \
    INT_BODY_NEXT()
    INT_BODY_NEXT();
local:
    if (!int_bits_of(regs[op->reg()], x)) return false;
    *top++ = x;
    INT_BODY_NEXT_OP();
local_add_const:
    if (!int_bits_of(regs[op->reg()], x)) return false;
    *top++ = x + static_cast<uint32_t>(op->int_value());
    INT_BODY_NEXT_OP();
outer_slot:
    if (!frame.outer_slot(*op, x)) return false;
    *top++ = x;
    INT_BODY_NEXT_OP();
add:
    --top, top[-1] += top[0];
    INT_BODY_NEXT_OP();
subtract:
    --top, top[-1] -= top[0];
    INT_BODY_NEXT_OP();
multiply:
    --top, top[-1] *= top[0];
    INT_BODY_NEXT_OP();
and_:
    --top, top[-1] &= top[0];
    INT_BODY_NEXT_OP();
or_:
    --top, top[-1] |= top[0];
    INT_BODY_NEXT_OP();
xor_:
    --top, top[-1] ^= top[0];
    INT_BODY_NEXT_OP();
add_local:
    if (!int_bits_of(regs[op->reg()], x)) return false;
    top[-1] += x;
    INT_BODY_NEXT_OP();
add_const:
    top[-1] += static_cast<uint32_t>(op->i32());
    INT_BODY_NEXT_OP();
subtract_const:
    top[-1] -= static_cast<uint32_t>(op->i32());
    INT_BODY_NEXT_OP();
multiply_const:
    top[-1] *= static_cast<uint32_t>(op->i32());
    INT_BODY_NEXT_OP();
and_const:
    top[-1] &= static_cast<uint32_t>(op->i32());
    INT_BODY_NEXT_OP();
or_const:
    top[-1] |= static_cast<uint32_t>(op->i32());
    INT_BODY_NEXT_OP();
xor_const:
    top[-1] ^= static_cast<uint32_t>(op->i32());
    INT_BODY_NEXT_OP();
return_:
    frame.give(static_cast<int32_t>(top[-1]));
    return true;
return_local:
    if (!int_bits_of(regs[op->reg()], x)) return false;
    frame.give(static_cast<int32_t>(x));
    return true;
bad:
    return false;  // (never: the site's body was checked)
#undef INT_BODY_NEXT_OP
#undef INT_BODY_NEXT
}

// The slot `op` (a `GetOuterSlot`) reads in `outer`, when it is an int.
// (An index out of range, or a scope that is no object, is the frame's to
// find.)
[[gnu::always_inline]] inline bool outer_slot_int(const ScopeChain& outer, const Op& op, uint32_t& x) {
    if (op.scope_index() >= outer.len()) return false;
    const Value obj = outer.value_at(op.scope_index());
    if (!obj.is_object()) return false;
    const std::span<const Value> slots = obj.as_object().data().slots();
    return op.word() < slots.size() && int_bits_of(slots[op.word()], x);
}

// The call of a closure whose body only works out an int
// (`ClosureCallSite::computes_int`, its method kept by the op's site),
// worked out without a frame, the int left in the function's slot below
// `window` (the result's). Only where the call would have set its frame up
// in place (room as it is, below `room_top`, each of the `argc` arguments
// fitting its parameter as it is, a window the value stack has taken), with
// the entry tick due before the clock's read (then counted), and where every
// register and slot the body reads holds an int.
struct ClosureIntCall {
    const InPlaceCalls& calls;
    Avm2& avm2;
    const FunctionObjectData& fn;
    const CallShape& shape;
    uint32_t argc;
    Value* window;

    [[gnu::always_inline]] bool enter() const {
        if (!frame_in_place_unseen(calls, avm2, window, shape.frame_bytes)) return false;
        const CallShape::Param* params = shape.params.data();
        // (One argument, the most common count, written out.)
        if (argc == 1) [[likely]]
            return frame_entry::argument_fits(params[0], window[1]);
        for (uint32_t i = 0; i < argc; ++i)
            if (!frame_entry::argument_fits(params[i], window[1 + i])) return false;
        return true;
    }
    const Value* regs() const { return window; }
    [[gnu::always_inline]] bool outer_slot(const Op& op, uint32_t& x) const {
        return outer_slot_int(fn.scope(), op, x);
    }
    [[gnu::always_inline]] void give(int32_t r) const {
        ++avm2.avm2_tick_counter;
        window[-1] = Value::integer(r);
    }
};
[[gnu::always_inline]] inline bool closure_int_without_frame(const InPlaceCalls& calls, Avm2& avm2,
                                                             const FunctionObjectData& fn,
                                                             const ClosureCallSite& site, uint32_t argc,
                                                             Value* window) {
    ClosureIntCall frame{calls, avm2, fn, site.info->call, argc, window};
    return int_worked_out_without_frame(site, frame);
}

// The call of a closure whose body only makes a closure
// (`ClosureCallSite::makes_closure`) and the call of the closure it gives,
// at once, from the ops after it (`ClosureCallSite::result_called_at`, the
// op after the maker's call at `next`, the caller's registers at `frame`),
// where the site of that second call keeps the closure's method and its body
// only works out an int (`computes_int`): the int worked out without either
// frame, and without the activation and the closure, which no one could
// see, as both calls would give it where `closure_made_without_frame` and
// `closure_int_without_frame` would take their ways (the closure's outer
// scopes being the maker's, then its receiver at `window`, then the
// activation holding the maker's argument), with both entry ticks due
// before the clock's read (then counted), the int left in the maker's slot
// below `window`, where the second call would leave it. False, with nothing
// changed, for any other pair of calls.
struct MadeClosureIntCall {
    const InPlaceCalls& calls;
    const Activation& caller;
    const FunctionObjectData& maker;
    const ClosureCallSite& site;
    const ClosureCallSite& called;
    const Op& call;
    const Value* frame;
    Value* window;
    Value regs_[2];

    [[gnu::always_inline]] bool enter() {
        Avm2& avm2 = caller.avm2();
        const CallShape& shape = site.info->call;
        const CallShape& called_shape = called.info->call;
        // (The argument goes into the activation's slot as it is: the slot
        // is untyped, or an int one given an int. The closure's method is
        // bound: its closures have been made and called.)
        const Value& arg = window[1];
        if (!frame_in_place_unseen(calls, avm2, window, std::max(shape.frame_bytes, called_shape.frame_bytes),
                                   2) ||
            !frame_entry::argument_fits(shape.params[0], arg) ||
            !(site.untyped_slot || arg.kind() == Value::Kind::Integer))
            return false;
        // The second call's receiver where the body reads it, and its
        // argument (a register).
        const Op& pushes = (&call)[-1];
        const bool two_locals = pushes.kind() == OpKind::GetTwoLocals;
        if (called.reads_receiver && !read_receiver(avm2, two_locals)) return false;
        regs_[1] = frame[two_locals ? pushes.low_word() : pushes.reg()];
        return frame_entry::argument_fits(called_shape.params[0], regs_[1]);
    }
    // A register's value, or a scope entry (never undefined or null), as
    // `GetOuterScope` or `GetScopeObject` pushes it; for undefined or null,
    // which the call would replace with the closure's global object, false:
    // no object is an int.
    bool read_receiver(const Avm2& avm2, bool two_locals) {
        if (two_locals) {
            regs_[0] = frame[(&call)[-1].reg()];
            return !regs_[0].is_nullish();
        }
        const Op& op = (&call)[-2];
        if (op.kind() == OpKind::GetOuterScope) {
            if (op.word() >= caller.outer.len()) return false;
            regs_[0] = caller.outer.value_at(op.word());
            return true;
        }
        if (op.kind() != OpKind::GetScopeObject) return false;
        const size_t i = caller.scope_base + op.word();
        if (i >= avm2.scope_stack.size()) return false;
        regs_[0] = avm2.scope_stack[i].value;
        return true;
    }
    const Value* regs() const { return regs_; }
    [[gnu::always_inline]] bool outer_slot(const Op& op, uint32_t& x) const {
        const ScopeChain outer = maker.scope();
        const size_t len = outer.len();
        // (The activation's one slot holds the maker's argument.)
        if (op.scope_index() == len + 1) [[likely]]
            return op.word() == 0 && int_bits_of(window[1], x);
        if (op.scope_index() < len) return outer_slot_int(outer, op, x);
        if (op.scope_index() != len || !window[0].is_object()) return false;
        const std::span<const Value> slots = window[0].as_object().data().slots();
        return op.word() < slots.size() && int_bits_of(slots[op.word()], x);
    }
    [[gnu::always_inline]] void give(int32_t r) const {
        caller.avm2().avm2_tick_counter += 2;
        window[-1] = Value::integer(r);
    }
};
[[gnu::always_inline]] inline bool made_closure_int_without_frames(const InPlaceCalls& calls,
                                                                   const Activation& caller,
                                                                   const FunctionObjectData& maker,
                                                                   const ClosureCallSite& site, Value* window,
                                                                   const Op* next, const Value* frame) {
    const Op& call = next[site.result_called_at];
    const auto& called = *reinterpret_cast<const ClosureCallSite*>(static_cast<uintptr_t>(call.word()));
    if (!called.computes_int || called.method.as_ptr() != site.info->ops[3].method().get()) return false;
    MadeClosureIntCall frames{calls, caller, maker, site, called, call, frame, window, {}};
    return int_worked_out_without_frame(called, frames);
}

// What a `FindPropGuarded` finds: the answer bound while verifying, unless
// an entry it passed over has the name after all (an instance of a subclass,
// say), which is then the answer, as the run-time lookup finds it. Out of
// the loop: the op is met only where a plain binding could be wrong.
[[gnu::noinline]] Result<Value> find_guarded(Activation& act, const NameGuardData& g, const Value& receiver) {
    Avm2& avm2 = act.avm2();
    const Multiname& name = g.name->m;
    // An outer chain of another length than the one verified (a function
    // literal made where its maker had more scopes) is searched in full.
    bool in_full = g.outer_len != NameGuardData::NO_OUTER && act.outer.len() != g.outer_len;
    for (size_t c = 0; c < g.check_count && !in_full; ++c) {
        const NameGuardData::Check& check = g.checks[c];
        Value v;
        if (check.receiver) {
            v = receiver;
        } else if (check.outer) {
            v = act.outer.value_at(check.scope);
        } else {
            const size_t at = act.scope_base + check.scope;
            if (at >= avm2.scope_stack.size()) fatal("AVM2 scope index out of range");
            v = avm2.scope_stack[at].value;
        }
        gc::Gc<VTableData> vt = v.is_object() ? v.as_object().vtable() : vtable_of(act, v);
        if (vt != check.assumed && vt && vt->resolved_traits.get_for_multiname(name)) return v;
    }
    if (!in_full) {
        switch (g.target) {
            case NameGuardData::Target::Script:
                if (g.script->initialized) return Value::object(g.script->globals);
                return Value::object(VINDLE_TRY(Script::globals(act, g.script)));
            case NameGuardData::Target::ScopeObject: {
                const size_t at = act.scope_base + g.index;
                if (at >= avm2.scope_stack.size()) fatal("AVM2 scope index out of range");
                return avm2.scope_stack[at].value;
            }
            case NameGuardData::Target::Receiver: return receiver;
            case NameGuardData::Target::OuterScope: {
                const Value& v = act.outer.value_at(g.index);
                if (!g.target_checked) return v;
                gc::Gc<VTableData> vt = v.is_object() ? v.as_object().vtable() : vtable_of(act, v);
                // Otherwise another entry is there than the one seen while verifying.
                if (vt == g.target_assumed || (vt && vt->resolved_traits.get_for_multiname(name))) return v;
                break;
            }
        }
    }
    auto found = VINDLE_TRY(act.find_definition(name));
    if (found) return *found;
    if (g.strict) return fail(make_error_1065(act, name));
    if (!act.outer.is_empty()) return act.outer.value_at(0);
    if (!act.local_scope_count()) fatal("No global scope");
    return avm2.scope_stack[act.scope_base].value;
}

}  // namespace

Result<Value> run_actions(Activation& entry, const VerifiedMethodInfo& entry_info) {
    if (!entry.method || entry.method->verified.get() != &entry_info) [[unlikely]]
        fatal("AVM2 loop entered with a body that is not its method's");
    VINDLE_TRY(tick(entry));
    // The running frame: the entry one, or one set up in place (each of this
    // loop's in-place frames runs until it returns to this loop's entry frame).
    Activation* running = &entry;
    InPlaceCalls calls;  // the `room_top` of its calls, once one took the full check
#define act (*running)
// The verified body of the running frame (the entry frame's is its method's).
#define RUNNING_INFO (*running->method->verified)
    // The loop keeps the op pointer and the operand stack's top in locals:
    // nothing outside this frame reads them while it runs (a call takes its
    // own window above this one, and a collection traces every window whole),
    // so they live in registers and are never written back. The running
    // body's ops are its frame's (`Activation::ops`), so that a return finds
    // its caller's there.
    entry.ops = entry_info.ops.data();
    Value* sp = act.frame + act.stack_top;
// The runtime, read through the running frame.
#define avm2 (running->avm2())
    const Op* ip = entry.ops;  // the op after the running one
    std::optional<Error> err;
    // Control never falls through the last op of a verified body, so only
    // branches and handlers can leave the ops, and they are checked there.
    // (A method whose frames are set up in place was checked once, when its
    // call shape was filled.)
    if (entry_info.ops.empty() || !NEVER_FALLS_THROUGH[static_cast<uint8_t>(entry_info.ops.back().kind())])
        [[unlikely]]
        fatal("AVM2 body whose last op falls through");
    // The bytecode call an op makes (`CALL_BYTECODE`).
    Method call_method;
    ScopeChain call_scope;
    Value call_self;
    Object call_super;
    std::span<const Value> call_args;
    Object call_callee;
    bool call_push = false;

    // Handlers jump to the next handler by address, which runs no
    // destructors: no handler keeps an object that owns memory past its end.
    static void* const labels[] = {
#define VINDLE_AVM2_OP_LABEL(kind, layout, source, pops, more, pushes, scope, throws, flow, origin) \
    &&op_##kind,
        VINDLE_AVM2_OP_KINDS(VINDLE_AVM2_OP_LABEL)
#undef VINDLE_AVM2_OP_LABEL
    };

// The pushes and pops are not checked against the frame: every body the loop
// runs is verified, and the typed pass walks every op that can be reached
// (each handler's entry included) with the depth of each path, refusing a
// push past the body's max_stack (1023), a pop below its base (1024) and a
// join of two depths; the frame holds the registers and max_stack values.
// A push stores the value in words (`store_value_in_words`).
#define PUSH(v)                        \
    do {                               \
        store_value_in_words(sp, (v)); \
        ++sp;                          \
    } while (0)
// A value stored into a slot or a register (`store_value_in_words`).
#define PUT(slot, v) store_value_in_words(&(slot), (v))
// A call's result, pushed in words (`frame_entry::ValueWords`): the callee
// has just written it.
#define PUSH_RESULT(v) frame_entry::store_words(sp++, frame_entry::load_words(v))
#define POP() (*--sp)
#define TOP() sp[-1]
// The running op, read through `ip` so that no other register holds it.
#define op (ip - 1)
#define DISPATCH_NEXT()                                \
    do {                                               \
        ++ip;                                          \
        goto* labels[static_cast<size_t>(op->kind())]; \
    } while (0)
#if defined(__clang__)
// Clang leaves no scope with destructors through an indirect jump: a plain jump
// to the one dispatch below runs them first.
#define DISPATCH() goto dispatch
#else
#define DISPATCH() DISPATCH_NEXT()
#endif
#define TRY(var, expr) VINDLE_OP_TRY(var, expr, goto on_error)
#define TRY_VOID(expr) VINDLE_OP_TRY_VOID(expr, goto on_error)
#define FAIL(e) VINDLE_OP_FAIL(e, goto on_error)
// A rare op, run out of the loop (`cold_ops`): it gives the operand stack's
// new top, or null with `err` set.
#define RUN_COLD(handler)                                 \
    do {                                                  \
        Value* const top_ = (handler)(act, *op, sp, err); \
        if (top_ == nullptr) [[unlikely]]                 \
            goto on_error;                                \
        sp = top_;                                        \
        DISPATCH();                                       \
    } while (0)
// A tick counted in place: only every TICKS_PER_CLOCK_READ-th reads the clock.
#define TICK_BACKWARD()                                                   \
    do {                                                                  \
        if (tick_reaches_clock_read(avm2.avm2_tick_counter)) [[unlikely]] \
            TRY_VOID(check_time(act));                                    \
    } while (0)
// A branch backward counts a tick. The target is not checked against the
// body: the verifier resolves every branch and case target to an op of the
// body (refusing one past the end or inside an instruction, 1021) and each
// pass that removes ops renumbers them.
#define BRANCH(target)                           \
    do {                                         \
        const size_t t_ = (target);              \
        if (act.ops + t_ <= op) TICK_BACKWARD(); \
        ip = act.ops + t_;                       \
    } while (0)
// A call of a bytecode method from the running frame: with its frame set up
// in place when it can be (`enter_in_place_frame`), else through `exec`. A
// failure before the callee runs is the call op's.
#define CALL_BYTECODE(method_, scope_, self_, super_, args_, callee_, push_) \
    do {                                                                     \
        call_method = (method_);                                             \
        call_scope = (scope_);                                               \
        call_self = (self_);                                                 \
        call_super = (super_);                                               \
        call_args = (args_);                                                 \
        call_callee = (callee_);                                             \
        call_push = (push_);                                                 \
        goto call_bytecode;                                                  \
    } while (0)
// Enters the frame of a call of `method_` (verified as `info_`, its call
// shape `in_place`) in place, and goes on with the callee's first op; falls
// through when the call is to go through `exec` instead. A failure before the
// callee runs is the call op's. The arguments lie in the caller's operand
// stack right after the slot of the call's receiver, where the callee's
// window starts (`enter_in_place_frame`).
#define ENTER_IN_PLACE(method_, info_, scope_, self_, super_, args_, push_)                                  \
    do {                                                                                                     \
        if (calls.room_top == nullptr) {                                                                     \
            take_in_place_frames(avm2);                                                                      \
            calls.room_top =                                                                                 \
                in_place_room_top(avm2, reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));            \
        }                                                                                                    \
        const std::span<const Value> a_ = (args_);                                                           \
        if (InPlaceFrame* f_ = enter_in_place_frame(calls.room_top, act, (method_), (info_)->call, (scope_), \
                                                    const_cast<Value*>(a_.data()) - 1, (self_), (super_),    \
                                                    a_, err)) [[likely]] {                                   \
            f_->caller_ip = ip;                                                                              \
            f_->caller_sp = sp;                                                                              \
            f_->push_result = (push_);                                                                       \
            running = &f_->callee();                                                                         \
            running->ops = (info_)->ops.data();                                                              \
            sp = running->frame + (info_)->call.locals;                                                      \
            ip = running->ops;                                                                               \
            DISPATCH();                                                                                      \
        }                                                                                                    \
        if (err) goto on_error;                                                                              \
    } while (0)
// Back to the caller of the frame that ended, after its call op.
#define RESUME_CALLER(f)      \
    do {                      \
        running = (f).caller; \
        sp = (f).caller_sp;   \
        ip = (f).caller_ip;   \
    } while (0)
// A return: from the loop for its entry frame, else to the caller's frame.
// (The value is read and pushed in words: `frame_entry::ValueWords`.)
#define RETURN_FROM_FRAME(value_)                                             \
    do {                                                                      \
        if (running == &entry) return (value_);                               \
        const frame_entry::ValueWords r_ = frame_entry::load_words(value_);   \
        InPlaceFrame& f_ = leave_in_place_frame(avm2, InPlaceFrame::of(act)); \
        RESUME_CALLER(f_);                                                    \
        if (f_.push_result) frame_entry::store_words(sp++, r_);               \
        DISPATCH();                                                           \
    } while (0)

#if defined(__clang__)
dispatch:
#endif
    DISPATCH_NEXT();

    // -- do nothing --
op_Bkpt:
op_BkptLine:
op_CoerceA:
op_Debug:
op_DebugFile:
op_DebugLine:
op_Nop:
op_Timestamp:
    DISPATCH();

    // -- constants, stack and registers --
op_PushUndefined:
    PUSH(Value::undefined());
    DISPATCH();
op_PushNull:
    PUSH(Value::null());
    DISPATCH();
op_PushTrue:
    PUSH(Value::boolean(true));
    DISPATCH();
op_PushFalse:
    PUSH(Value::boolean(false));
    DISPATCH();
op_PushInt:
    PUSH(Value::integer(op->i32()));
    DISPATCH();
op_PushUint:
    PUSH(Value::from_u32(op->u32()));
    DISPATCH();
op_PushDouble:
    PUSH(Value::number(op->f64()));
    DISPATCH();
op_PushString:
    PUSH(Value::string(common::AvmString(op->string())));
    DISPATCH();
op_PushNamespace:
    PUSH(Value::object(NamespaceObject::from_namespace(act, op->ns())));
    DISPATCH();
op_Pop:
    (void)POP();
    DISPATCH();
op_Dup:
    PUSH(TOP());
    DISPATCH();
op_Swap : {
    const frame_entry::ValueWords top = frame_entry::load_words(sp[-1]);
    PUT(sp[-1], sp[-2]);
    store_value_words(sp - 2, top);
    DISPATCH();
}
op_GetLocal:
    PUSH(running->frame[op->reg()]);
    DISPATCH();
op_GetTwoLocals:
    PUSH(running->frame[op->reg()]);
    PUSH(running->frame[op->low_word()]);
    DISPATCH();
op_SetLocal:
    PUT(running->frame[op->reg()], POP());
    DISPATCH();
op_StoreLocal:
    PUT(running->frame[op->reg()], TOP());
    DISPATCH();
// A value stored into a local and then into another (`StoreLocal` and
// `SetLocal` joined).
op_SetTwoLocals : {
    const frame_entry::ValueWords v = frame_entry::load_words(POP());
    store_value_words(&running->frame[op->reg()], v);
    store_value_words(&running->frame[op->low_word()], v);
    DISPATCH();
}
op_Kill:
    PUT(running->frame[op->reg()], Value::undefined());
    DISPATCH();
// A constant pushed and stored into a local: its two words, kept by the op.
op_SetLocalConst:
    store_value_words(&running->frame[op->reg()], frame_entry::ValueWords{op->value_tag(), op->word()});
    // The first of a run stores the rest of it too and goes on past it.
    if (const uint32_t after = op->constants_after(); after != 0) {
        std::memcpy(static_cast<void*>(&running->frame[op->reg() + 1]),
                    RUNNING_INFO.constant_runs[op->constant_run()].data() + 1, after * sizeof(Value));
        ip += after;
    }
    DISPATCH();
op_IncLocal:
op_DecLocal : {
    TRY(d, running->frame[op->reg()].coerce_to_number<Error>(act));
    PUT(running->frame[op->reg()], Value::number(op->kind() == OpKind::IncLocal ? d + 1 : d - 1));
    DISPATCH();
}
// A loop's counter is an int already: it needs no coercion.
op_IncLocalI:
    if (Value& v = running->frame[op->reg()]; v.kind() == Value::Kind::Integer) {
        store_int_over_int(&v, static_cast<uint32_t>(v.as_integer()) + 1u);
        DISPATCH();
    }
    goto inc_dec_local_i;
op_DecLocalI:
    if (Value& v = running->frame[op->reg()]; v.kind() == Value::Kind::Integer) {
        store_int_over_int(&v, static_cast<uint32_t>(v.as_integer()) - 1u);
        DISPATCH();
    }
inc_dec_local_i : {
    const uint32_t step = op->kind() == OpKind::IncLocalI ? 1u : ~0u;
    TRY(i, running->frame[op->reg()].coerce_to_i32<Error>(act));
    PUT(running->frame[op->reg()], Value::integer(static_cast<int32_t>(static_cast<uint32_t>(i) + step)));
    DISPATCH();
}

    // -- arithmetic --
op_Add : {
    const Value& b = *--sp;
    Value& a = TOP();
    // Two numbers, one of them a Number (two ints take `add_values`, which
    // keeps an int sum an int).
    if (a.is_number() && b.is_number() &&
        (a.kind() == Value::Kind::Number || b.kind() == Value::Kind::Number)) {
        PUT(a, Value::number(a.as_f64() + b.as_f64()));
        DISPATCH();
    }
    if (a.kind() == Value::Kind::Integer && b.kind() == Value::Kind::Integer) {
        const int64_t r = int64_t{a.as_integer()} + b.as_integer();
        PUT(a, r >= INT32_MIN && r <= INT32_MAX ? Value::integer(static_cast<int32_t>(r))
                                                : Value::number(static_cast<double>(r)));
        DISPATCH();
    }
    // Two strings, or a string and an int whose text is at hand, are joined
    // as `add_values` joins them; a result past the length limit is left to
    // it, for its error. An empty left string gives the right one (as the
    // join gives it), with no call.
    if (a.is_string() || b.is_string()) {
        common::AvmString x, y;
        if (text_at_hand(act, a, x) && text_at_hand(act, b, y)) {
            if (x.is_empty()) {
                PUT(a, Value::string(y));
                DISPATCH();
            }
            if (auto r = common::AvmString::try_concat(act.gc(), x, y, act.strings().common())) {
                PUT(a, Value::string(*r));
                DISPATCH();
            }
        }
    }
    TRY(r, add_values(act, a, b));
    PUT(a, r);
    DISPATCH();
}
// `PushString s; Add`: the string joined to the value on top. In the three
// AddString handlers an append in place is in line; the other paths read the
// op's string again after a barrier, which keeps the compiler from holding it
// (in memory, by a lack of registers) across the one in line. Nothing has
// changed when that one gives up; when it appends, the string it makes takes
// the place of a string.
op_AddString : {
    Value& a = TOP();
    if (a.is_string()) {
        if (const auto r =
                common::AvmString::try_append_short_in_line(act.gc(), a.as_string(), op->string())) {
            store_string_over_string(&a, r);
            DISPATCH();
        }
    }
    asm volatile("" ::: "memory");
    const common::AvmString s(op->string());
    if (a.is_string()) {
        if (auto r = common::AvmString::try_concat(act.gc(), a.as_string(), s)) {
            PUT(a, Value::string(*r));
            DISPATCH();
        }
    }
    TRY(r, add_values(act, a, Value::string(s)));
    PUT(a, r);
    DISPATCH();
}
// `GetLocal r; PushString s; Add; SetLocal r`: the string joined to the
// local, in place.
op_AddStringToLocal : {
    Value& v = running->frame[op->reg()];
    if (v.is_string()) {
        if (const auto r =
                common::AvmString::try_append_short_in_line(act.gc(), v.as_string(), op->string())) {
            store_string_over_string(&v, r);
            DISPATCH();
        }
    }
    asm volatile("" ::: "memory");
    const common::AvmString s(op->string());
    if (v.is_string()) {
        if (auto r = common::AvmString::try_concat(act.gc(), v.as_string(), s)) {
            PUT(v, Value::string(*r));
            DISPATCH();
        }
    }
    TRY(r, add_values(act, v, Value::string(s)));
    PUT(running->frame[op->reg()], r);
    DISPATCH();
}
// `AddString s; StoreLocal r`: the string joined to the value on top, which
// is stored into the local too.
op_AddStringStoreLocal : {
    Value& a = TOP();
    if (a.is_string()) {
        if (const auto r =
                common::AvmString::try_append_short_in_line(act.gc(), a.as_string(), op->string())) {
            store_string_over_string(&a, r);
            PUT(running->frame[op->reg()], Value::string(r));
            DISPATCH();
        }
    }
    asm volatile("" ::: "memory");
    const common::AvmString s(op->string());
    if (a.is_string()) {
        if (auto r = common::AvmString::try_concat(act.gc(), a.as_string(), s)) {
            const Value sum = Value::string(*r);
            PUT(a, sum);
            PUT(running->frame[op->reg()], sum);
            DISPATCH();
        }
    }
    TRY(r, add_values(act, a, Value::string(s)));
    PUT(a, r);
    PUT(running->frame[op->reg()], r);
    DISPATCH();
}
op_Subtract:
op_Multiply : {
    const Value& b = *--sp;
    Value& a = TOP();
    bool sub = op->kind() == OpKind::Subtract;
    if (a.kind() == Value::Kind::Integer && b.kind() == Value::Kind::Integer) {
        int64_t x = a.as_integer(), y = b.as_integer();
        int64_t r = sub ? x - y : x * y;
        bool negative_zero = !sub && r == 0 && (x < 0 || y < 0);
        if (r >= INT32_MIN && r <= INT32_MAX && !negative_zero) {
            PUT(a, Value::integer(static_cast<int32_t>(r)));
            DISPATCH();
        }
    }
    // Two numbers need no coercion (nor its order).
    if (a.is_number() && b.is_number()) {
        const double x = a.as_f64(), y = b.as_f64();
        PUT(a, Value::number(sub ? x - y : x * y));
        DISPATCH();
    }
    TRY(y, b.coerce_to_number<Error>(act));
    TRY(x, a.coerce_to_number<Error>(act));
    PUT(a, Value::number(sub ? x - y : x * y));
    DISPATCH();
}
op_Divide:
op_Modulo : {
    const Value& b = *--sp;
    Value& a = TOP();
    TRY(y, b.coerce_to_number<Error>(act));
    TRY(x, a.coerce_to_number<Error>(act));
    PUT(a, op->kind() == OpKind::Divide ? normalised(x / y) : Value::number(globals::math::modulo(x, y)));
    DISPATCH();
}
// The int ops read two ints in place; other values are coerced, in the
// order each op coerces them.
// (The right operand is read where it lies: the slot above the top is this
// frame's, which nothing else writes while the op runs.)
#define INT_OPERANDS(first_b)                                                   \
    const Value& b = *--sp;                                                     \
    Value& a = TOP();                                                           \
    uint32_t ux, uy;                                                            \
    if (a.kind() == Value::Kind::Integer && b.kind() == Value::Kind::Integer) { \
        ux = static_cast<uint32_t>(a.as_integer());                             \
        uy = static_cast<uint32_t>(b.as_integer());                             \
    } else {                                                                    \
        auto xy = int_operands(act, a, b, first_b);                             \
        if (!xy) FAIL(std::move(xy).error());                                   \
        ux = xy->first;                                                         \
        uy = xy->second;                                                        \
    }
// `Modulo; CoerceI`: the remainder as an int. Of two ints, the remainder
// itself (its sign the dividend's), and 0 for a divisor of 0 (NaN) or -1
// (0 or -0); of anything else, the Number remainder wrapped.
op_ModuloI : {
    const Value& b = *--sp;
    Value& a = TOP();
    if (a.kind() == Value::Kind::Integer && b.kind() == Value::Kind::Integer) [[likely]] {
        const int32_t x = a.as_integer();
        const int32_t y = b.as_integer();
        PUT(a, Value::integer(y == 0 || y == -1 ? 0 : x % y));
        DISPATCH();
    }
    TRY(r, remainder_to_int(act, a, b));
    PUT(a, r);
    DISPATCH();
}
// A remainder by an int constant of 1 or more: the int dividend's remainder
// at once, any other dividend's as `ModuloI` works it out.
op_ModuloIConst : {
    Value& a = TOP();
    const int32_t y = op->i32();
    if (a.kind() == Value::Kind::Integer) [[likely]] {
        PUT(a, Value::integer(a.as_integer() % y));
        DISPATCH();
    }
    TRY(r, remainder_to_int(act, a, Value::integer(y)));
    PUT(a, r);
    DISPATCH();
}
op_AddI : {
    INT_OPERANDS(false);
    PUT(a, Value::integer(static_cast<int32_t>(ux + uy)));
    DISPATCH();
}
op_SubtractI : {
    INT_OPERANDS(false);
    PUT(a, Value::integer(static_cast<int32_t>(ux - uy)));
    DISPATCH();
}
op_MultiplyI : {
    INT_OPERANDS(true);
    PUT(a, Value::integer(static_cast<int32_t>(ux * uy)));
    DISPATCH();
}
op_BitAnd : {
    INT_OPERANDS(true);
    PUT(a, Value::integer(static_cast<int32_t>(ux & uy)));
    DISPATCH();
}
op_BitOr : {
    INT_OPERANDS(true);
    PUT(a, Value::integer(static_cast<int32_t>(ux | uy)));
    DISPATCH();
}
op_BitXor : {
    INT_OPERANDS(true);
    PUT(a, Value::integer(static_cast<int32_t>(ux ^ uy)));
    DISPATCH();
}
#undef INT_OPERANDS
// The int ops with a constant right operand (joined from a `PushInt` before
// the op): only the value on top is coerced, the constant being an int.
// (The constant is read once the operand is, so that it is not held across
// the coercion's call.)
#define INT_CONST_OPERAND()                            \
    Value& a = TOP();                                  \
    uint32_t ux;                                       \
    if (a.kind() == Value::Kind::Integer) [[likely]] { \
        ux = static_cast<uint32_t>(a.as_integer());    \
    } else {                                           \
        TRY(x_, a.coerce_to_i32<Error>(act));          \
        ux = static_cast<uint32_t>(x_);                \
    }                                                  \
    const uint32_t uy = static_cast<uint32_t>(op->i32());
op_AddIConst : {
    INT_CONST_OPERAND();
    PUT(a, Value::integer(static_cast<int32_t>(ux + uy)));
    DISPATCH();
}
op_SubtractIConst : {
    INT_CONST_OPERAND();
    PUT(a, Value::integer(static_cast<int32_t>(ux - uy)));
    DISPATCH();
}
op_MultiplyIConst : {
    INT_CONST_OPERAND();
    PUT(a, Value::integer(static_cast<int32_t>(ux * uy)));
    DISPATCH();
}
op_BitAndConst : {
    INT_CONST_OPERAND();
    PUT(a, Value::integer(static_cast<int32_t>(ux & uy)));
    DISPATCH();
}
op_BitOrConst : {
    INT_CONST_OPERAND();
    PUT(a, Value::integer(static_cast<int32_t>(ux | uy)));
    DISPATCH();
}
op_BitXorConst : {
    INT_CONST_OPERAND();
    PUT(a, Value::integer(static_cast<int32_t>(ux ^ uy)));
    DISPATCH();
}
op_LShiftConst : {
    INT_CONST_OPERAND();
    PUT(a, Value::integer(static_cast<int32_t>(ux << (uy & 31))));
    DISPATCH();
}
op_RShiftConst : {
    INT_CONST_OPERAND();
    PUT(a, Value::integer(static_cast<int32_t>(ux) >> (uy & 31)));
    DISPATCH();
}
#undef INT_CONST_OPERAND
// A local plus an int constant (a `GetLocal` joined into `AddIConst`, or into
// `SubtractIConst` with the constant negated), pushed.
op_GetLocalAddIConst : {
    const Value& local = running->frame[op->reg()];
    uint32_t ux;
    if (local.kind() == Value::Kind::Integer) [[likely]] {
        ux = static_cast<uint32_t>(local.as_integer());
    } else {
        TRY(x, local.coerce_to_i32<Error>(act));
        ux = static_cast<uint32_t>(x);
    }
    PUSH(Value::integer(static_cast<int32_t>(ux + static_cast<uint32_t>(op->int_value()))));
    DISPATCH();
}
// A local's remainder by an int constant of 1 or more (a `GetLocal` joined
// into `ModuloIConst`).
op_GetLocalModuloIConst : {
    const Value& local = running->frame[op->reg()];
    const int32_t y = op->int_value();
    if (local.kind() == Value::Kind::Integer) [[likely]] {
        PUSH(Value::integer(local.as_integer() % y));
        DISPATCH();
    }
    TRY(r, remainder_to_int(act, local, Value::integer(y)));
    PUSH(r);
    DISPATCH();
}
// The value on top plus a local (a `GetLocal` joined into `AddI`), coerced
// top first as `AddI` coerces.
op_AddILocal : {
    Value& a = TOP();
    const Value& b = running->frame[op->reg()];
    uint32_t ux, uy;
    if (a.kind() == Value::Kind::Integer && b.kind() == Value::Kind::Integer) [[likely]] {
        ux = static_cast<uint32_t>(a.as_integer());
        uy = static_cast<uint32_t>(b.as_integer());
    } else {
        auto xy = int_operands(act, a, b, false);
        if (!xy) FAIL(std::move(xy).error());
        ux = xy->first;
        uy = xy->second;
    }
    PUT(a, Value::integer(static_cast<int32_t>(ux + uy)));
    DISPATCH();
}
op_LShift:
op_RShift : {
    const Value& b = *--sp;
    Value& a = TOP();
    int32_t x;
    uint32_t y;
    if (a.kind() == Value::Kind::Integer && b.kind() == Value::Kind::Integer) {
        x = a.as_integer();
        y = static_cast<uint32_t>(b.as_integer());
    } else {
        TRY(yu, b.coerce_to_u32<Error>(act));
        TRY(xi, a.coerce_to_i32<Error>(act));
        x = xi;
        y = yu;
    }
    uint32_t shift = y & 31;
    int32_t r =
        op->kind() == OpKind::LShift ? static_cast<int32_t>(static_cast<uint32_t>(x) << shift) : (x >> shift);
    PUT(a, Value::integer(r));
    DISPATCH();
}
op_URShift : {
    const Value& b = *--sp;
    Value& a = TOP();
    TRY(y, b.coerce_to_u32<Error>(act));
    TRY(x, a.coerce_to_u32<Error>(act));
    PUT(a, Value::from_u32(x >> (y & 31)));
    DISPATCH();
}
op_BitNot : {
    TRY(x, TOP().coerce_to_i32<Error>(act));
    PUT(TOP(), Value::integer(~x));
    DISPATCH();
}
op_Negate : {
    TRY(x, TOP().coerce_to_number<Error>(act));
    PUT(TOP(), Value::number(-x));
    DISPATCH();
}
op_Increment:
op_Decrement : {
    TRY(x, TOP().coerce_to_number<Error>(act));
    PUT(TOP(), normalised(op->kind() == OpKind::Increment ? x + 1 : x - 1));
    DISPATCH();
}
op_NegateI:
op_IncrementI:
op_DecrementI : {
    TRY(x, TOP().coerce_to_i32<Error>(act));
    uint32_t u = static_cast<uint32_t>(x);
    u = op->kind() == OpKind::NegateI ? 0u - u : op->kind() == OpKind::IncrementI ? u + 1 : u - 1;
    PUT(TOP(), Value::integer(static_cast<int32_t>(u)));
    DISPATCH();
}
op_Not:
    PUT(TOP(), Value::boolean(!TOP().coerce_to_boolean()));
    DISPATCH();
op_Equals : {
    const Value& b = POP();
    // Two strings (each case of a switch over a string) need no conversion.
    // (A case's text and a string made from one unit are interned: two
    // interned strings are equal only as the same string.)
    if (TOP().is_string() && b.is_string()) {
        const common::AvmString x = TOP().as_string();
        const common::AvmString y = b.as_string();
        PUT(TOP(), Value::boolean(x.ptr_eq(y) || (!(x.is_interned() && y.is_interned()) && string_eq(x, y))));
        DISPATCH();
    }
    // Null or undefined against anything but an object (an optional
    // argument tested against null): equal only to null or undefined.
    if ((TOP().is_nullish() && !b.is_object()) || (b.is_nullish() && !TOP().is_object())) {
        PUT(TOP(), Value::boolean(TOP().is_nullish() && b.is_nullish()));
        DISPATCH();
    }
    TRY(r, abstract_eq(TOP(), b, act));
    PUT(TOP(), Value::boolean(r));
    DISPATCH();
}
// `GetLocal r; PushString s; Equals`: a local held up to a string constant,
// as each case of a switch over a string is. A branch on the result, next,
// is taken here and its op passed over: nothing can happen between the two.
// A forward branch taken to the next case's test of the same local (the
// chain of a switch's cases) goes on to run that test here too.
op_LocalEqualsString : {
    const uint32_t reg = op->reg();
    const Value& v = running->frame[reg];
    if (v.is_string()) [[likely]] {
        const common::AvmString x = v.as_string();
        // An interned local and an interned constant that is not the same
        // string are unequal: with an IfFalse forward next (a failed case of
        // a chain) its branch is taken here at once, and with an IfTrue next
        // the op after it, to the next test of this local or out of the
        // chain. The general steps below take the rest.
        if (x.is_interned()) {
            // The first time, the chain this test heads is looked at.
            if (op->case_table_state() == Op::CASES_UNSEEN) [[unlikely]]
                find_string_cases(RUNNING_INFO, *op);
            // A short chain, known to be one, is walked case by case
            // without the tests of the loop below: each case's test is
            // followed by its forward branch, and after the last case
            // comes the op a string of no case goes on to. (Tested
            // first: most chains are short.)
            if (op->case_table_state() == Op::CASES_SHORT) {
                const Op* test = op;
                for (uint32_t n = op->case_table();; --n) {
                    const Op* const branch = test + 1;
                    const Op* const target = act.ops + branch->target();
                    const bool if_false = branch->kind() == OpKind::IfFalse;
                    if (x.repr().get() == test->string().get()) {
                        ip = if_false ? branch + 1 : target;
                        DISPATCH();
                    }
                    test = if_false ? target : branch + 1;
                    if (n == 1) break;
                }
                ip = test;
                DISPATCH();
            }
            // A chain of enough cases goes to its case, or past the chain,
            // by its table, once made.
            if (op->case_table_state() == Op::CASES_TABLE) {
                ip = act.ops + string_case_to(RUNNING_INFO, *op, x.repr().get());
                DISPATCH();
            }
            for (;;) {
                const common::AvmString s(op->string());
                if (x.ptr_eq(s) || !s.is_interned()) break;
                const Op* to;
                if (ip->kind() == OpKind::IfFalse) {
                    to = act.ops + ip->target();
                    if (to <= ip) break;
                } else if (ip->kind() == OpKind::IfTrue) {
                    to = ip + 1;
                } else {
                    break;
                }
                if (to->kind() != OpKind::LocalEqualsString || to->reg() != reg) {
                    ip = to;
                    DISPATCH();
                }
                ip = to + 1;
            }
        }
        for (;;) {
            const common::AvmString s(op->string());
            const bool r = x.ptr_eq(s) || (!(x.is_interned() && s.is_interned()) && string_eq(x, s));
            const OpKind next = ip->kind();
            if (next != OpKind::IfTrue && next != OpKind::IfFalse) {
                PUSH(Value::boolean(r));
                DISPATCH();
            }
            ++ip;
            if (r != (next == OpKind::IfTrue)) DISPATCH();
            const Op* const to = act.ops + op->target();
            if (to <= op) {
                TICK_BACKWARD();
                ip = to;
                DISPATCH();
            }
            ip = to;
            if (to->kind() != OpKind::LocalEqualsString || to->reg() != reg) DISPATCH();
            ++ip;
        }
    }
    TRY(r, abstract_eq(Value(v), Value::string(common::AvmString(op->string())), act));
    PUSH(Value::boolean(r));
    DISPATCH();
}
op_StrictEquals : {
    const Value& b = POP();
    PUT(TOP(), Value::boolean(strict_eq(TOP(), b)));
    DISPATCH();
}
op_LessThan:
op_LessEquals:
op_GreaterThan:
op_GreaterEquals : {
    // (The right operand is read in place: a copy of a value the op before
    // just pushed would wait for its stores.)
    const Value& b = *--sp;
    OpKind k = op->kind();
    // Two ints (untyped registers holding ints, as a counter or an argument
    // of no declared type) compare here; anything else through the general
    // comparison.
    if (TOP().kind() == Value::Kind::Integer && b.kind() == Value::Kind::Integer) [[likely]] {
        const int32_t x = TOP().as_integer();
        const int32_t y = b.as_integer();
        const bool r = k == OpKind::LessThan      ? x < y
                       : k == OpKind::LessEquals  ? x <= y
                       : k == OpKind::GreaterThan ? x > y
                                                  : x >= y;
        // A branch on the result, next, is taken here and its op passed
        // over: nothing can happen between the two.
        if (const OpKind next = ip->kind(); next == OpKind::IfTrue || next == OpKind::IfFalse) {
            --sp;
            ++ip;
            if (r == (next == OpKind::IfTrue)) BRANCH(op->target());
            DISPATCH();
        }
        PUT(TOP(), Value::boolean(r));
        DISPATCH();
    }
    bool swap = k == OpKind::GreaterThan || k == OpKind::GreaterEquals;
    bool or_equal = k == OpKind::LessEquals || k == OpKind::GreaterEquals;
    TRY(r, compare(act, TOP(), b, swap, or_equal));
    PUT(TOP(), Value::boolean(r));
    DISPATCH();
}

    // -- branches --
op_Jump:
    BRANCH(op->target());
    DISPATCH();
op_IfTrue:
op_IfFalse : {
    // Mostly the Boolean a comparison just pushed.
    const Value& c = POP();
    bool v = c.kind() == Value::Kind::Bool ? c.as_bool() : c.coerce_to_boolean();
    if (v == (op->kind() == OpKind::IfTrue)) BRANCH(op->target());
    DISPATCH();
}
op_PopJump:
    (void)POP();
    BRANCH(op->target());
    DISPATCH();
op_LookupSwitch : {
    Value v = POP();
    const LookupSwitchData& sw = *op->lookup_switch();
    size_t target = sw.default_target;
    // The typed pass proves a number index.
    if (!v.is_number()) FAIL(make_error_no_args_runtime(act, 1107, verify_error));
    int32_t i = v.kind() == Value::Kind::Integer ? v.as_integer() : wrapping_i32(v.as_number());
    if (i >= 0 && static_cast<size_t>(i) < sw.case_targets.size()) target = sw.case_targets[i];
    BRANCH(target);
    DISPATCH();
}

    // -- returning and throwing --
op_ReturnValue : {
    const Value& v = *--sp;
    if (auto t = op->class_()) {
        TRY(c, v.coerce_to_type<Error>(act, *t));
        RETURN_FROM_FRAME(c);
    }
    RETURN_FROM_FRAME(v);
}
op_ReturnVoid:
    RETURN_FROM_FRAME(void_return_value(op->class_()));
op_ReturnLocal:
    // A local returned as it is (a `GetLocal` joined into a `ReturnValue`
    // that coerces nothing).
    RETURN_FROM_FRAME(running->frame[op->reg()]);
op_ReturnLocalString : {
    // The string of a local returned (`GetLocal`, `ConvertS` and a
    // `ReturnValue` that coerces nothing, joined): the local takes the
    // string, which nothing reads once the frame has returned it.
    if (common::AvmString t; text_at_hand(act, running->frame[op->reg()], t)) {
        PUT(running->frame[op->reg()], Value::string(t));
        goto op_ReturnLocal;
    }
    if (cold_ops::local_to_string(act, *op, sp, err) == nullptr) goto on_error;
    goto op_ReturnLocal;
}
op_Throw : {
    Value v = POP();
    FAIL(Error::thrown(act, v));
}

    // -- properties --
op_GetPropertyRuntimeName : {
    // A Dictionary read by an object key: the key object itself, not its text.
    const Value& key = TOP();
    const Value& dict = sp[-2];
    // An Array's element or a ByteArray's byte by an int index, read in place.
    if (key.kind() == Value::Kind::Integer && (!act.static_init || op->multiname()->m.valid_dynamic_name()) &&
        (read_dense_array_element(avm2, dict, key.as_integer(), sp[-2]) ||
         read_byte_element(dict, key.as_integer(), sp[-2]))) {
        sp -= 1;
        DISPATCH();
    }
    // An element read by a number (element_access.hpp): without the index's
    // text when the storage alone answers; the general path otherwise.
    if (auto index = element_index(key);
        index && (!act.static_init || op->multiname()->m.valid_dynamic_name())) {
        if (read_element(avm2, dict, *index, sp[-2])) {
            sp -= 1;
            DISPATCH();
        }
    }
    if (key.is_object() && dict.is_object() && dict.as_object().as<DictionaryObjectData>() &&
        (act.static_init || !key.as_object().as<QNameObjectData>())) {
        Value v = DictionaryObject::get_property_by_object(dict.as_object(), key.as_object());
        sp -= 2;
        PUSH(v);
        DISPATCH();
    }
    goto get_property_slow;
}
op_GetProperty:
op_GetPropertySlow : {
    if (const Value* v = dynamic_access::read(act.gc(), TOP(), *op->multiname())) {
        TOP() = *v;
        DISPATCH();
    }
}
get_property_slow : {
    TRY(name, resolve_runtime(act, op->multiname()->m, sp));
    Value obj = POP();
    if (obj.is_nullish()) FAIL(make_null_or_undefined_error(act, obj, &name));
    TRY(v, get_property(act, obj, name));
    PUSH(v);
    DISPATCH();
}
op_SetPropertyRuntimeName : {
    // A Dictionary written with an object key stores under the object itself.
    const Value& key = sp[-2];
    const Value& dict = sp[-3];
    // An int stored in a ByteArray's byte by an int index, in place.
    if (key.kind() == Value::Kind::Integer && TOP().kind() == Value::Kind::Integer &&
        (!act.static_init || op->multiname()->m.valid_dynamic_name()) &&
        write_byte_element(dict, key.as_integer(), TOP().as_integer())) {
        sp -= 3;
        DISPATCH();
    }
    // An element written by a number, as its element name would write it.
    if (auto index = element_index(key);
        index && (!act.static_init || op->multiname()->m.valid_dynamic_name())) {
        const Value value = TOP();
        TRY(written, write_element(act, dict, *index, value));
        if (written) {
            sp -= 3;
            DISPATCH();
        }
    }
    if (key.is_object() && dict.is_object() && dict.as_object().as<DictionaryObjectData>() &&
        (act.static_init || !key.as_object().as<QNameObjectData>())) {
        Value value = POP();
        Object k = POP().as_object();
        Object d = POP().as_object();
        TRY_VOID(DictionaryObject::set_property_by_object(act, d, k, value));
        DISPATCH();
    }
    goto set_property_slow;
}
op_SetProperty:
op_SetPropertySlow:
op_InitProperty : {
    if (dynamic_access::write(act.gc(), sp[-2], *op->multiname(), TOP())) {
        sp -= 2;
        DISPATCH();
    }
}
set_property_slow : {
    Value value = POP();
    TRY(name, resolve_runtime(act, op->multiname()->m, sp));
    Value obj = POP();
    if (obj.is_nullish()) FAIL(make_null_or_undefined_error(act, obj, &name));
    if (op->kind() == OpKind::InitProperty)
        TRY_VOID(init_property(act, obj, name, value));
    else
        TRY_VOID(set_property(act, obj, name, value));
    DISPATCH();
}
op_DeleteProperty:
    RUN_COLD(cold_ops::delete_property_op);
// Pushes slot `op->word()` of `obj`, read in place (GetSlot, GetLocalSlot).
// An object has as many slots as its vtable (they are made from it, and a
// vtable is only ever replaced by one of the same count), so an index below
// the object's own count is one of its vtable's.
#define PUSH_SLOT_OF(obj)                                                                                    \
    do {                                                                                                     \
        if (!(obj).is_object()) [[unlikely]] {                                                               \
            if ((obj).is_nullish()) FAIL(make_null_or_undefined_error(act, (obj), nullptr));                 \
            FAIL(make_error_no_args_runtime(act, 1107, verify_error));                                       \
        }                                                                                                    \
        const ScriptObjectData& d_ = (obj).as_object().data();                                               \
        const uint64_t id_ = op->word();                                                                     \
        if (id_ >= d_.slots().size()) [[unlikely]] {                                                         \
            const VTableData* vt_ = d_.vtable().get();                                                       \
            if (!vt_ || id_ >= vt_->slot_count()) FAIL(make_error_no_args_runtime(act, 1107, verify_error)); \
            fatal("Slot index out of bounds");                                                               \
        }                                                                                                    \
        PUSH(d_.slots()[id_]);                                                                               \
    } while (0)
op_GetSlot : {
    // (Read in its slot, which the push then overwrites.)
    const Value& obj = *--sp;
    PUSH_SLOT_OF(obj);
    DISPATCH();
}
op_SetSlot:
op_SetSlotI:
op_SetSlotNoCoerce : {
    // The operands are read in their slots (nothing here pushes), and the
    // value stored in words: each was often stored as two words by the op
    // before.
    sp -= 2;
    const Value& value = sp[1];
    const Value& obj = sp[0];
    if (obj.is_nullish()) FAIL(make_null_or_undefined_error(act, obj, nullptr));
    if (!obj.is_object()) FAIL(make_error_no_args_runtime(act, 1107, verify_error));
    Object o = obj.as_object();
    ScriptObjectData& d = o.data();
    const VTableData* vt = d.vtable().get();
    const uint64_t id = op->word();
    // (As in `PUSH_SLOT_OF`, an index below the object's count is its vtable's.)
    if (id >= d.slots().size()) [[unlikely]] {
        if (!vt || id >= vt->slot_count()) FAIL(make_error_no_args_runtime(act, 1107, verify_error));
    } else if (fits_slot_as_is(vt->slots[id].cls, value)) [[likely]] {
        // (The barrier is for a record the collector has traced already,
        // only while it marks: a test in line before the call.)
        gc::Mutation& mc = act.gc();
        if (mc.heap().phase() == gc::Phase::Mark) [[unlikely]]
            mc.write_barrier(o.ptr());
        frame_entry::copy_value(&d.slots()[id], value);
        DISPATCH();
    }
    TRY_VOID(o.set_slot(static_cast<uint32_t>(id), value, act));
    DISPATCH();
}

    // -- calls --
op_CallProperty:
op_CallPropVoid : {
    // A function found among the receiver's dynamic properties (a method
    // set on a prototype, a function stored on an object) runs as `Call`
    // runs it: in place when it can, with the receiver unless it is bound.
    // (A name that takes run-time parts is never a string key.)
    const uint32_t n = op->args();
    Value* const base = sp - n - 1;
    if (const Object f = dynamic_access::called_function(act.gc(), *base, *op->multiname())) {
        // (The look-up gives function objects only: their record is taken
        // without testing its kind again.)
        const auto* fd = static_cast<const FunctionObjectData*>(f.operator->());
        const std::span<const Value> args(base + 1, n);
        // (Read in its slot, which nothing writes before the call is made:
        // a copy of the value the op before just pushed would wait for its
        // stores. The result takes the slot once the callee has run.)
        const Value& receiver = *base;
        sp = base;
        // A prototype function that stands for a native method of the
        // receiver's class runs that native here. (The result is kept in
        // words, `run_fast_call_words`.)
        if (n == 0 && !fd->bound_receiver()) {
            if (const MethodData::NoArgumentForwarding* fw =
                    forwarding_to_run(calls, avm2, fd->method(), receiver, base)) {
                const frame_entry::ValueWords r = run_fast_call_words(fw->native, act, receiver, {});
                if (fw->return_class) {
                    TRY(c, value_of_words(r).coerce_to_type<Error>(act, *fw->return_class));
                    if (op->kind() == OpKind::CallProperty) PUSH_RESULT(c);
                    DISPATCH();
                }
                if (op->kind() == OpKind::CallProperty) frame_entry::store_words(sp++, r);
                DISPATCH();
            }
        }
        // One that hands its argument on through a method of the class to
        // a native (Date's `setTime`) runs that native here.
        if (n == 1 && !fd->bound_receiver()) {
            const Forwarding* outer = nullptr;
            const Forwarding* inner = nullptr;
            if (const MethodData* native = forwarding_of_one_to_run(act.gc(), avm2, fd->method(), receiver,
                                                                    base[1], base, outer, inner)) {
                const frame_entry::ValueWords w = run_fast_call_words(native->native, act, receiver, args);
                if (inner->return_class || outer->return_class) {
                    TRY(c, coerce_forwarded_result(act, value_of_words(w), *inner, *outer));
                    if (op->kind() == OpKind::CallProperty) PUSH_RESULT(c);
                    DISPATCH();
                }
                if (op->kind() == OpKind::CallProperty) frame_entry::store_words(sp++, w);
                DISPATCH();
            }
        }
        // A function bound to nothing (a closure set on a prototype, most
        // often) whose frames are set up in place, with as many parameters
        // as the op passes arguments, no other caller movie to switch to and
        // no default XML namespace of its own, takes the lean closure entry
        // (`enter_closure_frame`), which turns down any call it cannot set up
        // as it is; the shared call step below takes those.
        if (const VerifiedMethodInfo* info = closure_info_for_lean_entry(act, *fd, n)) {
            if (InPlaceFrame* f_ = enter_closure_frame(calls, act, *fd, *info, n, base, base, ip))
                [[likely]] {
                f_->push_result = op->kind() == OpKind::CallProperty;
                running = &f_->callee();
                sp = base + info->call.locals;
                ip = info->ops.data();
                // The callee's entry counts a tick.
                if (++avm2.avm2_tick_counter >= TICKS_PER_CLOCK_READ) [[unlikely]]
                    goto fitting_entry_tick;
                DISPATCH();
            }
            asm volatile("" ::: "memory");
        }
        const Value& self = fd->bound_receiver() ? *fd->bound_receiver() : receiver;
        CALL_BYTECODE(fd->method(), fd->scope(), self, fd->bound_superclass(), args, f,
                      op->kind() == OpKind::CallProperty);
    }
}
op_CallPropLex : {
    uint32_t n = op->args();
    std::span<const Value> args(sp - n, n);
    sp -= n;
    TRY(name, resolve_runtime(act, op->multiname()->m, sp));
    Value obj = POP();
    if (obj.is_nullish()) FAIL(make_null_or_undefined_error(act, obj, &name));
    Result<Value> r = Value::undefined();
    if (op->kind() == OpKind::CallPropLex) {
        TRY(f, get_property(act, obj, name));
        r = call_value(act, f, call_receiver(f, Value::null()), args);
    } else {
        r = call_property(act, obj, name, args);
    }
    if (!r) FAIL(std::move(r).error());
    if (op->kind() != OpKind::CallPropVoid) PUSH_RESULT(*r);
    DISPATCH();
}
op_Call : {
    // A closure whose method the op's site kept (`ClosureCallSite`), the
    // most common call, takes the lean entry first; every other call, and
    // one the lean entry turns down, reads the operands again below, after a
    // barrier that keeps the compiler from holding what this part read
    // across it.
call_closure_lean : {
    const uint32_t n = op->args();
    // (The receiver's slot, where the callee's window starts; the
    // function's, below it, is the result's.)
    Value* const window = sp - n - 1;
    const auto* fd = window[-1].as_object().as<FunctionObjectData>();
    if (fd != nullptr && !fd->is_bound()) [[likely]] {
        auto* const site = reinterpret_cast<ClosureCallSite*>(static_cast<uintptr_t>(op->word()));
#ifndef NDEBUG
        if (site == nullptr) fatal("AVM2 Call op without its site");
#endif
        // (A receiver of undefined or null is given its global object
        // below, which then comes back here.)
        if (site->method.as_ptr() == fd->method().data().get() && !window->is_nullish()) [[likely]] {
            const VerifiedMethodInfo& info = *site->info;
            // (The closure maker's site always has one argument.)
            if (site->makes_closure) {
                if (site->result_called_at &&
                    made_closure_int_without_frames(calls, act, *fd, *site, window, ip, running->frame))
                    [[likely]] {
                    sp = window;
                    ip += site->result_called_at + 1;
                    DISPATCH();
                }
                if (closure_made_without_frame(calls, act, *fd, info, window)) [[likely]] {
                    sp = window;
                    DISPATCH();
                }
            } else if (site->computes_int) {
                if (closure_int_without_frame(calls, avm2, *fd, *site, n, window)) [[likely]] {
                    sp = window;
                    DISPATCH();
                }
            }
            if (InPlaceFrame* f_ = enter_closure_frame(calls, act, *fd, info, n, window, window - 1, ip))
                [[likely]] {
                running = &f_->callee();
                sp = window + info.call.locals;
                ip = info.ops.data();
                // The callee's entry counts a tick.
                if (++avm2.avm2_tick_counter >= TICKS_PER_CLOCK_READ) [[unlikely]]
                    goto fitting_entry_tick;
                DISPATCH();
            }
        }
    }
    asm volatile("" ::: "memory");
}
    uint32_t n = op->args();
    std::span<const Value> args(sp - n, n);
    sp -= n;
    // Read in their slots: the receiver's is where a frame set up in place
    // starts (its first register, which then needs no copy), and the
    // function's, below it, is the result's and keeps the function until
    // the call returns.
    Value& receiver = *--sp;
    const Value& f = *--sp;
    // A function object (a closure, a method read as a value) runs its
    // method at once: its bound receiver, else the receiver given, else
    // (undefined or null given) its global object.
    if (auto* fd = f.as_object().as<FunctionObjectData>()) [[likely]] {
        const Value* self = &receiver;
        if (fd->bound_receiver()) {
            self = &*fd->bound_receiver();
        } else if (receiver.is_nullish()) {
            if (fd->scope().is_empty()) fatal("No global scope for function call");
            receiver = fd->scope().value_at(0);
            // (A closure the site kept takes the lean entry with it.)
            if (!fd->is_bound() && !receiver.is_nullish()) {
                sp = &receiver + 1 + n;
                goto call_closure_lean;
            }
        }
        // A verified body whose frames are set up in place (a closure, most
        // often) enters its frame from here, without passing its call through
        // the shared call step; a call that cannot runs through `exec`. The
        // method of a closure is kept by the op's site when its calls from
        // here can take the lean entry.
        const Method& m = fd->method();
        const VerifiedMethodInfo* info;
        auto* const site = reinterpret_cast<ClosureCallSite*>(static_cast<uintptr_t>(op->word()));
        if (site->method.as_ptr() == m.data().get() && !fd->is_bound()) {
            info = site->info;
        } else {
            info = m->verified.get();
            if (!info || !info->call.in_place || m->is_native) [[unlikely]]
                CALL_BYTECODE(m, fd->scope(), *self, fd->bound_superclass(), args, f.as_object(), true);
            if (!fd->is_bound())
                keep_closure_in_site(act, *site, *m.data(), *info, n, ip,
                                     RUNNING_INFO.ops.data() + RUNNING_INFO.ops.size());
        }
        ENTER_IN_PLACE(m, info, fd->scope(), *self, fd->bound_superclass(), args, true);
        TRY(r, function::exec(act, m, fd->scope(), *self, fd->bound_superclass(), args, f.as_object()));
        PUSH_RESULT(r);
        DISPATCH();
    }
    TRY(r, call_value(act, f, call_receiver(f, receiver), args));
    PUSH_RESULT(r);
    DISPATCH();
}
op_NewFunction : {
    Method m(op->method());
    if (!m->bound) {
        // A function literal is bound to no class.
        act.gc().write_barrier(m.data());
        m->bound = true;
    }
    const Scope* const own = avm2.scope_stack.data() + act.scope_base;
    const size_t own_count = avm2.scope_stack.size() - act.scope_base;
    if (own_count == 2) [[likely]] {
        if (const auto fn = closure_of_two_scopes_in_line(act, m, own, act.outer.bits())) [[likely]] {
            PUSH(Value::object(Object(fn)));
            DISPATCH();
        }
    }
    PUSH(Value::object(FunctionObject::closure(act, m, act.outer, std::span<const Scope>(own, own_count))));
    DISPATCH();
}
op_NewArray : {
    uint32_t n = op->args();
    std::span<const Value> items(sp - n, n);
    Object array = array_from_storage(act, ArrayStorage::from_args(items));
    sp -= n;
    PUSH(Value::object(array));
    DISPATCH();
}

    // -- scopes --
    // (Each reads its value in its slot: a copy the error path takes the
    // address of lives in memory, and the push then goes through it. The
    // two are apart so that neither tests which it is.)
op_PushScope : {
    const Value& v = *--sp;
    if (v.is_nullish()) [[unlikely]]
        FAIL(make_null_or_undefined_error(act, v, nullptr));
    avm2.scope_stack.push_back(Scope{value_of_words(frame_entry::load_words(v)), false});
    DISPATCH();
}
op_PushWith : {
    const Value& v = *--sp;
    if (v.is_nullish()) [[unlikely]]
        FAIL(make_null_or_undefined_error(act, v, nullptr));
    avm2.scope_stack.push_back(Scope{value_of_words(frame_entry::load_words(v)), true});
    DISPATCH();
}
op_PushScopeLocal : {
    // (`GetLocal`, then `PushScope`.)
    const Value& v = running->frame[op->reg()];
    if (v.is_nullish()) [[unlikely]]
        FAIL(make_null_or_undefined_error(act, v, nullptr));
    avm2.scope_stack.push_back(Scope{value_of_words(frame_entry::load_words(v)), false});
    DISPATCH();
}
op_PushNewActivation : {
    // (`NewActivation`, then `PushScope`: the record is never null.)
    auto cls = op->class_();
    if (!cls || !cls->vtable) fatal("VTable not yet initialized!");
    // (A shared activation has no slots: the in-line way never makes one.)
    gc::Gc<ScriptObjectData> made = scope_object_in_line(act.gc(), cls);
    if (made) [[likely]] {
        // A maker keeping a parameter in the activation it just made (its
        // slot stored from a local at once, the usual next op) stores it
        // here, and that op is passed over: a record made in line needs no
        // barrier. A value that does not fit the slot as it is is left to
        // the op, which coerces it or fails.
        if (ip->kind() == OpKind::SetScopeSlotLocal && ip->word() == 0 &&
            act.scope_base + ip->local_scope_index() == avm2.scope_stack.size()) {
            const Value& value = running->frame[ip->reg()];
            if (fits_slot_as_is(cls->vtable->slots[0].cls, value)) [[likely]] {
                frame_entry::copy_value(&made->slots()[0], value);
                ++ip;
            }
        }
    } else if (op->shares_activation()) {
        avm2.scope_stack.push_back(Scope{RUNNING_INFO.shared_activation, false});
        DISPATCH();
    } else {
        made = ScriptObjectData::make_scope_object(act.gc(), cls);
    }
    avm2.scope_stack.push_back(Scope{Value::object(Object(made)), false});
    DISPATCH();
}
op_PopScope:
    if (!avm2.scope_stack.empty()) avm2.scope_stack.pop_back();
    DISPATCH();
op_GetScopeObject : {
    size_t i = act.scope_base + op->word();
    if (i >= avm2.scope_stack.size()) fatal("AVM2 scope index out of range");
    PUSH(avm2.scope_stack[i].value);
    DISPATCH();
}
op_GetOuterScope : {
    if (op->word() >= act.outer.len()) fatal("AVM2 outer scope index out of range");
    PUSH(act.outer.value_at(op->word()));
    DISPATCH();
}
op_GetOuterSlot : {
    // (`GetOuterScope`, then `GetSlot`: an entry that is no object, or a
    // slot past the object's own, is pushed for `GetSlot` to read, which
    // fails or finds it as it does.)
    if (op->scope_index() >= act.outer.len()) fatal("AVM2 outer scope index out of range");
    const Value obj = act.outer.value_at(op->scope_index());
    if (obj.is_object()) [[likely]] {
        const ScriptObjectData& d = obj.as_object().data();
        if (op->word() < d.slots().size()) [[likely]] {
            PUSH(d.slots()[op->word()]);
            DISPATCH();
        }
    }
    PUSH(obj);
    goto op_GetSlot;
}
op_SetScopeSlotLocal : {
    // (`GetScopeObject`, `GetLocal`, then a slot store: a value that does
    // not fit an object's own slot as it is, or an entry that is no object,
    // is pushed with the entry for the store's handler, which coerces, fails
    // or finds it as it does.)
    const size_t i = act.scope_base + op->local_scope_index();
    if (i >= avm2.scope_stack.size()) fatal("AVM2 scope index out of range");
    const Value& obj = avm2.scope_stack[i].value;
    const Value& value = running->frame[op->reg()];
    if (obj.is_object()) [[likely]] {
        const Object o = obj.as_object();
        ScriptObjectData& d = o.data();
        const uint64_t id = op->word();
        if (id < d.slots().size() && fits_slot_as_is(d.vtable()->slots[id].cls, value)) [[likely]] {
            gc::Mutation& mc = act.gc();
            if (mc.heap().phase() == gc::Phase::Mark) [[unlikely]]
                mc.write_barrier(o.ptr());
            frame_entry::copy_value(&d.slots()[id], value);
            DISPATCH();
        }
    }
    PUSH(obj);
    PUSH(value);
    goto op_SetSlot;
}
op_FindProperty:
op_FindPropStrict : {
    TRY(name, resolve_runtime(act, op->multiname()->m, sp));
    TRY(found, act.find_definition(name));
    if (found) {
        PUSH(*found);
    } else if (op->kind() == OpKind::FindPropStrict) {
        FAIL(make_error_1065(act, name));
    } else {
        // The global object: entry 0 of the outer chain, else the lowest local scope.
        if (!act.outer.is_empty())
            PUSH(act.outer.value_at(0));
        else if (act.local_scope_count())
            PUSH(avm2.scope_stack[act.scope_base].value);
        else
            fatal("No global scope");
    }
    DISPATCH();
}
op_FindPropGuarded : {
    TRY(found, find_guarded(act, *op->name_guard(), running->frame[0]));
    PUSH(found);
    DISPATCH();
}

    // -- type tests and coercions --
op_CoerceB:
    PUT(TOP(), Value::boolean(TOP().coerce_to_boolean()));
    DISPATCH();
op_CoerceD : {
    if (TOP().kind() == Value::Kind::Number) DISPATCH();
    TRY(d, TOP().coerce_to_number<Error>(act));
    PUT(TOP(), Value::number(d));
    DISPATCH();
}
op_CoerceI : {
    if (TOP().kind() == Value::Kind::Integer) DISPATCH();
    // A Number (a getter's or a division's result) wrapped in place.
    if (TOP().kind() == Value::Kind::Number) {
        PUT(TOP(), Value::integer(wrapping_i32(TOP().as_number())));
        DISPATCH();
    }
    TRY(i, TOP().coerce_to_i32<Error>(act));
    PUT(TOP(), Value::integer(i));
    DISPATCH();
}
op_CoerceU : {
    TRY(u, TOP().coerce_to_u32<Error>(act));
    PUT(TOP(), Value::from_u32(u));
    DISPATCH();
}
op_CoerceS:
    if (!TOP().is_nullish()) {
        TRY(s, TOP().coerce_to_string<Error>(act));
        PUT(TOP(), Value::string(s));
    } else {
        PUT(TOP(), Value::null());
    }
    DISPATCH();
op_ConvertS : {
    // (A string is its own string, an int of 0..99 a common one.)
    if (common::AvmString t; text_at_hand(act, TOP(), t)) {
        PUT(TOP(), Value::string(t));
        DISPATCH();
    }
    TRY(s, TOP().coerce_to_string<Error>(act));
    PUT(TOP(), Value::string(s));
    DISPATCH();
}
op_Coerce : {
    // An instance of the class or of a subclass (not of a built-in class) is
    // kept as it is, and so is any value but undefined coerced to Object.
    if (const ClassData* cls = op->class_().get();
        !cls->builtin_type && TOP().kind() == Value::Kind::Object) {
        const Object o = TOP().as_object();
        // (The class itself and its direct subclasses are looked at here.)
        if (o) {
            const ClassData* own = o.instance_class().get();
            if (own == cls || (own && own->superclass.get() == cls) || o.is_of_type(*cls)) DISPATCH();
        }
    } else if (cls->builtin_type == BuiltinType::Object && TOP().kind() != Value::Kind::Undefined) {
        DISPATCH();
    }
    TRY(v, TOP().coerce_to_type<Error>(act, *op->class_()));
    PUT(TOP(), v);
    DISPATCH();
}
op_Sxi1:
op_Sxi8:
op_Sxi16:
    RUN_COLD(cold_ops::sign_extend);

// -- fused and numeric comparisons --
// Two numbers compare in the loop (two ints as ints); anything else through
// the general code.
#define COMPARE(r, a, b, how)                                                       \
    bool r;                                                                         \
    if ((a).kind() == Value::Kind::Integer && (b).kind() == Value::Kind::Integer) { \
        r = compare_numbers((a).as_integer(), (b).as_integer(), how);               \
    } else if ((a).is_number() && (b).is_number()) {                                \
        r = compare_numbers((a).as_f64(), (b).as_f64(), how);                       \
    } else {                                                                        \
        auto r##_slow = compare_kind_slow(act, a, b, how);                          \
        if (!r##_slow) FAIL(std::move(r##_slow).error());                           \
        r = *r##_slow;                                                              \
    }
op_CompareNumbers : {
    const Value& b = POP();
    COMPARE(r, TOP(), b, op->comparison());
    PUT(TOP(), Value::boolean(r));
    DISPATCH();
}
// Two ints take the branch by their order, its bit kept by the op; the
// direction is known when the op is made.
#define BRANCH_ON_INT_ORDER(x, y, target)                           \
    do {                                                            \
        const unsigned order_ = unsigned{(x) > (y)} + ((x) >= (y)); \
        if (op->int_order_taken(order_)) {                          \
            if (op->branches_backward()) TICK_BACKWARD();           \
            ip = act.ops + (target);                                \
        }                                                           \
    } while (0)
op_IfCompareNumbers : {
    const Value& b = POP();
    const Value& a = POP();
    if (a.kind() == Value::Kind::Integer && b.kind() == Value::Kind::Integer) {
        BRANCH_ON_INT_ORDER(a.as_integer(), b.as_integer(), op->target());
        DISPATCH();
    }
    COMPARE(r, a, b, op->comparison());
    if (r == op->jump_if_true()) BRANCH(op->target());
    DISPATCH();
}
op_IfCompareLocalInt : {
    const Value& a = running->frame[op->reg()];
    // A loop's counter against its bound: one test against the threshold.
    // An ordering's test is `x < t`, and the branch is not taken when the
    // test gives the invert bit. An equality's bits are above one, so it
    // never stops there and tests `x == t` after.
    if (a.kind() == Value::Kind::Integer) {
        const int32_t x = a.as_integer();
        if (int_test_gives_invert(op, x)) DISPATCH();
        // (The direction is known when the op is made.)
        bool plain_forward;
        const unsigned branch = int_test_branch_bits(op, plain_forward);
        if (plain_forward) [[likely]] {
            ip = act.ops + joined_target_in_place(op);
            DISPATCH();
        }
        if (branch == INT_TEST_BACKWARD) {
            TICK_BACKWARD();
            ip = act.ops + joined_target_in_place(op);
            DISPATCH();
        }
        if ((x == op->int_threshold()) == static_cast<bool>(op->int_test_bits() & Op::INT_TEST_INVERT))
            DISPATCH();
        if (branch & INT_TEST_BACKWARD) TICK_BACKWARD();
        ip = act.ops + joined_target_in_place(op);
        DISPATCH();
    }
    const Value b = Value::integer(op->compare_value());
    COMPARE(r, a, b, op->comparison());
    if (r == op->jump_if_true()) BRANCH(op->joined_target());
    DISPATCH();
}
op_IfCompareLocals : {
    const Value& a = running->frame[op->reg()];
    const Value& b = running->frame[op->right_register()];
    if (a.kind() == Value::Kind::Integer && b.kind() == Value::Kind::Integer) {
        BRANCH_ON_INT_ORDER(a.as_integer(), b.as_integer(), op->joined_target());
        DISPATCH();
    }
    COMPARE(r, a, b, op->comparison());
    if (r == op->jump_if_true()) BRANCH(op->joined_target());
    DISPATCH();
}
#undef BRANCH_ON_INT_ORDER
#undef COMPARE

    // -- more type tests and coercions --
op_CoerceO:
    if (TOP().is_undefined()) TOP() = Value::null();
    DISPATCH();
op_ConvertO:
    if (TOP().is_nullish()) FAIL(make_null_or_undefined_error(act, TOP(), nullptr));
    DISPATCH();
op_CoerceSwapPop : {
    Value v = POP();
    TRY(c, v.coerce_to_type<Error>(act, *op->class_()));
    PUT(TOP(), c);
    DISPATCH();
}
op_CoerceDSwapPop : {
    Value v = POP();
    TRY(d, v.coerce_to_number<Error>(act));
    PUT(TOP(), Value::number(d));
    DISPATCH();
}
op_CoerceISwapPop : {
    Value v = POP();
    TRY(i, v.coerce_to_i32<Error>(act));
    PUT(TOP(), Value::integer(i));
    DISPATCH();
}
op_CoerceUSwapPop : {
    Value v = POP();
    TRY(u, v.coerce_to_u32<Error>(act));
    PUT(TOP(), Value::from_u32(u));
    DISPATCH();
}
op_ConvertSSwapPop : {
    // `String(x)` and `new String(x)` on the global String class: the string
    // of the value, which takes the class's place below it.
    const Value v = POP();
    PUT(TOP(), v);
    goto op_ConvertS;
}
// The length of a local (`GetLocal` joined into `StringLength`): a string's
// read here, any other value's as `StringLength` gives it.
op_LocalStringLength : {
    const Value& v = running->frame[op->reg()];
    if (v.is_string()) [[likely]] {
        PUSH(Value::integer(static_cast<int32_t>(v.as_string().len())));
        DISPATCH();
    }
    PUSH(v);
    goto op_StringLength;
}
op_StringLength : {
    // A string's `length` (`CallNative` of String's getter): its length,
    // read here. Any other receiver takes the getter's way: null and
    // undefined fail as the call's, and the getter gives undefined for the
    // rest.
    const Value receiver = POP();
    if (receiver.is_string()) [[likely]] {
        PUSH(Value::integer(static_cast<int32_t>(receiver.as_string().len())));
        DISPATCH();
    }
    if (receiver.is_nullish()) FAIL(make_null_or_undefined_error(act, receiver, nullptr));
    PUSH(Value::undefined());
    DISPATCH();
}
op_AsType:
    if (!TOP().is_of_type(act, *op->class_())) TOP() = Value::null();
    DISPATCH();
op_IsType:
    TOP() = Value::boolean(TOP().is_of_type(act, *op->class_()));
    DISPATCH();
op_AsTypeLate:
op_IsTypeLate:
    RUN_COLD(cold_ops::type_test_late);
op_InstanceOf:
    RUN_COLD(cold_ops::instance_of);
op_TypeOf:
    TOP() = Value::string(common::AvmString(type_name(act, TOP())));
    DISPATCH();
// The type name of a local stored into a local (`GetLocal`, `TypeOf` and
// `SetLocal` joined).
op_TypeOfLocal:
    PUT(running->frame[op->low_word()],
        Value::string(common::AvmString(type_name(act, running->frame[op->reg()]))));
    DISPATCH();

    // -- iteration --
op_HasNext:
    RUN_COLD(cold_ops::has_next);
op_HasNext2 : {
    uint32_t obj_reg = op->reg(), index_reg = op->low_word();
    TRY(i, running->frame[index_reg].coerce_to_i32<Error>(act));
    if (i < 0) {
        PUSH(Value::boolean(false));
        DISPATCH();
    }
    Value obj = running->frame[obj_reg];
    if (obj.is_nullish()) {
        running->frame[index_reg] = Value::integer(0);
        running->frame[obj_reg] = Value::null();
        PUSH(Value::boolean(false));
        DISPATCH();
    }
    Object e = enumeration_object(act, obj);
    TRY(n, e.get_next_enumerant(static_cast<uint32_t>(i), act));
    if (n != 0) {
        running->frame[index_reg] = Value::from_u32(n);
        PUSH(Value::boolean(true));
        DISPATCH();
    }
    for (Object p = e.proto(); p; p = p.proto()) {
        TRY(m, p.get_next_enumerant(0, act));
        if (m != 0) {
            running->frame[obj_reg] = Value::object(p);
            running->frame[index_reg] = Value::from_u32(m);
            PUSH(Value::boolean(true));
            DISPATCH();
        }
    }
    running->frame[index_reg] = Value::integer(0);
    running->frame[obj_reg] = Value::null();
    PUSH(Value::boolean(false));
    DISPATCH();
}
op_NextName:
op_NextValue : {
    Value index = POP();
    TRY(i, index.coerce_to_i32<Error>(act));
    Value& obj = TOP();
    bool name = op->kind() == OpKind::NextName;
    if (i < 1) {
        obj = name ? Value::null() : Value::undefined();
        DISPATCH();
    }
    if (obj.is_nullish()) FAIL(make_null_or_undefined_error(act, obj, nullptr));
    Object e = enumeration_object(act, obj);
    TRY(v, name ? e.get_enumerant_name(static_cast<uint32_t>(i), act)
                : e.get_enumerant_value(static_cast<uint32_t>(i), act));
    obj = v;
    DISPATCH();
}
op_In:
    RUN_COLD(cold_ops::in_op);

    // -- construction --
op_Construct : {
    uint32_t n = op->args();
    std::span<const Value> args(sp - n, n);
    sp -= n;
    Value ctor = POP();
    // As in ConstructSlot: a class whose instances a native makes is given
    // the arguments at once.
    if (ctor.is_object())
        if (auto co = ClassObject::from_object(ctor.as_object()))
            if (NativeFn made_by = co->inner_class_definition()->native_constructor) {
                TRY(r, made_by(act, ctor, args));
                PUSH(r);
                DISPATCH();
            }
    TRY(r, construct_value(act, ctor, args));
    PUSH(r);
    DISPATCH();
}
op_ConstructProp : {
    uint32_t n = op->args();
    std::span<const Value> args(sp - n, n);
    sp -= n;
    TRY(name, resolve_runtime(act, op->multiname()->m, sp));
    Value obj = POP();
    if (obj.is_nullish()) FAIL(make_null_or_undefined_error(act, obj, &name));
    TRY(ctor, get_property(act, obj, name));
    TRY(r, construct_value(act, ctor, args));
    PUSH(r);
    DISPATCH();
}
op_NewObject : {
    uint32_t n = op->args();
    Value* pairs = sp - 2 * n;
    const ClassObject object_class = ClassObject::from_object(avm2.system.object).value();
    // Most literals are made with their table laid out as their site's last
    // one was; the rest (and every empty one) are built here.
    // (The op's word: its site's record of the keys, `number_call_sites`.)
    auto* const keys = reinterpret_cast<LiteralSite*>(static_cast<uintptr_t>(op->word()));
    if (n != 0) [[likely]] {
        // (`ScriptObject::new_literal`, through the body the record keeps
        // for its count.)
        Object o;
        if (keys) [[likely]]
            o = keys->make(act.gc(), object_class, op, *keys, pairs, n);
        if (!o) [[unlikely]]
            o = new_literal_checked_at(act, *op, pairs, n);
        if (o) [[likely]] {
            sp -= 2 * n;
            PUSH(Value::object(o));
            DISPATCH();
        }
    }
    // A literal's table starts in its cell, with the room its site keeps.
    Object o = ScriptObject::new_literal_record(act.gc(), object_class, op, n);
    if (!dynamic_access::build_literal(act.gc(), o, op, pairs, n)) {
        // From the topmost pair down: a name given twice keeps its first value.
        for (uint32_t i = n; i-- > 0;) {
            TRY(key, pairs[2 * i].coerce_to_string<Error>(act));
            TRY_VOID(o.set_dynamic_property(key, pairs[2 * i + 1], act));
        }
        dynamic_access::remember_literal(o, op, pairs, n);
    }
    sp -= 2 * n;
    PUSH(Value::object(o));
    DISPATCH();
}
op_CallStatic : {
    uint32_t n = op->args();
    std::span<const Value> args(sp - n, n);
    sp -= n;
    Value receiver = POP();
    if (receiver.is_nullish()) FAIL(make_null_or_undefined_error(act, receiver, nullptr));
    Method m(op->method());
    if (!m->bound) fatal("Association should be initialized");
    std::span<const Scope> locals(avm2.scope_stack.data() + act.scope_base, act.local_scope_count());
    Object fn = FunctionObject::from_method(act, m, ScopeChain::chain(act.gc(), act.outer, locals),
                                            std::nullopt, Object());
    TRY(r, FunctionObject::call(act, fn, receiver, args));
    PUSH_RESULT(r);
    DISPATCH();
}

    // -- definitions and globals --
op_FindDef : {
    const Multiname& name = op->multiname()->m;
    gc::Gc<DomainData> domain = act.outer.domain() ? act.outer.domain() : act.domain();
    auto found = Domain::get_defining_script(domain, name);
    if (!found) FAIL(make_error_1065(act, name));
    TRY(globals, Script::globals(act, found->second));
    PUSH(Value::object(globals));
    DISPATCH();
}
op_GetScriptGlobals : {
    const ScriptData* script = op->script().get();
    // A slot of the globals read at once (a class or function a static call
    // or a construction names) is read here, and its op passed over: nothing
    // can happen between the two. Once the op found its script initialized,
    // it reads what it found then at once (`Op::globals_read`).
    // (Copied whole: the slot was written long before, so that nothing
    // waits on the store that wrote it, and the reads of the pushed value
    // are forwarded from the one store.)
    if (op->globals_read() == Op::GLOBALS_SLOT) [[likely]] {
        const auto* globals = reinterpret_cast<const unsigned char*>(&script->globals.data());
        std::memcpy(static_cast<void*>(sp), globals + op->globals_slot_at(), sizeof(Value));
        ++sp;
        ++ip;
        DISPATCH();
    }
    // (Read again, so that the test above reads the op's byte in place.)
    asm volatile("" ::: "memory");
    if (op->globals_read() == Op::GLOBALS_OBJECT) [[likely]] {
        PUSH(Value::object(script->globals));
        DISPATCH();
    }
    // Once its initializer ran, a script's globals are read in place.
    if (script->initialized) [[likely]] {
        // (The loop's ops are its methods' own, which may change here.)
        Op& seen = const_cast<Op&>(*op);
        // A read the slot op would refuse is left to it. (An initialized
        // script has its globals: its initializer runs only on them.)
        // (Only a slot in the globals' cell is read by its offset; the
        // globals of another kind are pushed for the slot op to read.)
        if (ip->kind() == OpKind::GetSlot) {
            const ScriptObjectData& globals = script->globals.data();
            const auto& slots = globals.slots();
            if (const uint64_t id = ip->word();
                id < slots.size() &&
                slots.data() == reinterpret_cast<const Value*>(gc::trailing_storage(&globals))) [[likely]] {
                seen.set_globals_slot_at(
                    static_cast<uint32_t>(reinterpret_cast<const unsigned char*>(&slots[id]) -
                                          reinterpret_cast<const unsigned char*>(&globals)));
                PUSH(slots[id]);
                ++ip;
                DISPATCH();
            }
        }
        seen.set_globals_read(Op::GLOBALS_OBJECT);
        PUSH(Value::object(script->globals));
        DISPATCH();
    }
    TRY(globals, Script::globals(act, op->script()));
    PUSH(Value::object(globals));
    DISPATCH();
}
op_SetGlobalSlot : {
    Value value = POP();
    Value global = !act.outer.is_empty()                      ? act.outer.value_at(0)
                   : avm2.scope_stack.size() > act.scope_base ? avm2.scope_stack[act.scope_base].value
                                                              : Value::undefined();
    if (!global.is_object()) FAIL(make_error_no_args_runtime(act, 1107, verify_error));
    auto vt = global.as_object().vtable();
    if (!vt || op->word() >= vt->slot_count()) FAIL(make_error_no_args_runtime(act, 1107, verify_error));
    TRY_VOID(global.as_object().set_slot(static_cast<uint32_t>(op->word()), value, act));
    DISPATCH();
}
op_GetLocalSlot : {
    const Value& obj = running->frame[op->reg()];
    PUSH_SLOT_OF(obj);
    DISPATCH();
}
op_Dxns:
    act.default_xml_namespace =
        Namespace::make(act.gc(), NamespaceKind::Namespace, common::AvmAtom::from_interned(op->string()));
    DISPATCH();

    // -- domain memory --
op_Li8:
op_Li16:
op_Li32:
op_Lf32:
op_Lf64:
    RUN_COLD(cold_ops::load_memory);
op_Si8:
op_Si16:
op_Si32:
op_Sf32:
op_Sf64 : {
    Value address = POP();
    Value value = POP();
    TRY(addr, address.coerce_to_i32<Error>(act));
    OpKind k = op->kind();
    uint64_t bits;
    size_t width = k == OpKind::Si8 ? 1 : k == OpKind::Si16 ? 2 : k == OpKind::Sf64 ? 8 : 4;
    if (k == OpKind::Sf32 || k == OpKind::Sf64) {
        TRY(d, value.coerce_to_number<Error>(act));
        if (k == OpKind::Sf32) {
            float f = static_cast<float>(d);
            uint32_t b32;
            std::memcpy(&b32, &f, 4);
            bits = b32;
        } else {
            std::memcpy(&bits, &d, 8);
        }
    } else {
        TRY(i, value.coerce_to_i32<Error>(act));
        bits = static_cast<uint32_t>(i);
    }
    gc::Gc<DomainData> domain = act.outer.domain() ? act.outer.domain() : act.domain();
    if (!domain) fatal("Domain must have valid memory at all times");
    uint64_t at = static_cast<uint32_t>(addr);
    uint8_t raw[8];
    for (size_t i = 0; i < width; ++i) raw[i] = static_cast<uint8_t>(bits >> (8 * i));
    if (!Domain::write_memory(*domain, at, std::span<const uint8_t>(raw, width)))
        FAIL(make_error_no_args_runtime(act, 1506, range_error));
    DISPATCH();
}

    // -- activation and catch scopes, namespaces --
op_NewActivation : {
    auto cls = op->class_();
    if (!cls || !cls->vtable) fatal("VTable not yet initialized!");
    // One no code can tell from another is made once, with the method's
    // ops (`VerifiedMethodInfo::shared_activation`).
    if (op->shares_activation()) [[unlikely]] {
        PUSH(RUNNING_INFO.shared_activation);
        DISPATCH();
    }
    // (`ScriptObject::custom_object`: a plain record with no prototype, its
    // slots in its cell, the usual ones made on a short way.)
    gc::Gc<ScriptObjectData> made = scope_object_in_line(act.gc(), cls);
    if (!made) [[unlikely]]
        made = ScriptObjectData::make_scope_object(act.gc(), cls);
    PUSH(Value::object(Object(made)));
    DISPATCH();
}
op_NewCatch:
    RUN_COLD(cold_ops::new_catch);
op_DxnsLate:
    RUN_COLD(cold_ops::dxns_late);

    // -- class construction and super access --
op_NewClass:
    RUN_COLD(cold_ops::new_class);
op_ConstructSuper : {
    uint32_t n = op->args();
    std::span<const Value> args(sp - n, n);
    sp -= n;
    Value receiver = POP();
    if (receiver.is_nullish()) FAIL(make_null_or_undefined_error(act, receiver, nullptr));
    auto super = act.bound_superclass ? ClassObject::from_object(act.bound_superclass) : std::nullopt;
    if (!super) fatal("Superclass object is required to run super_init");
    TRY_VOID(super->call_init(act, receiver, args));
    DISPATCH();
}
op_CallMethod : {
    // The paths other than the one that sets a frame up in place read the
    // operands again, after a barrier that keeps the compiler from holding
    // them (in memory, by a lack of registers) across the in-place set-up.
    // Nothing has run since the op began, so they are as it left them.
#define CALL_METHOD_OPERANDS_AGAIN()     \
    asm volatile("" ::: "memory");       \
    const uint32_t n_again = op->args(); \
    const std::span<const Value> args_again(sp + 1, n_again)
    sp -= op->args() + 1;
    // The receiver and the arguments stay in their slots while the call
    // runs: a callee's window set up in place starts at the receiver's, any
    // other lies above this frame's.
    const Value& receiver = *sp;
    if (receiver.is_object()) [[likely]] {
        const ScriptObjectData& d = receiver.as_object().data();
        const VTableData* vt = d.vtable().get();
        CallMethodSite& site = running_call_method_site(*op);
        const ClassBoundMethod* e;
        const VerifiedMethodInfo* info;
        // A receiver of a vtable the site saw runs the entry found then,
        // unless a bound method stands in for it on this object.
        if (CallMethodSite::Way* way = site_way(site, vt);
            way && (!d.may_have_bound_methods() || !d.bound_method(site.disp_id))) [[likely]] {
            // Most calls set their frame up through the lean entry, the rest
            // through the general one below.
            if (lean_arguments_fit(*way, sp, op->args())) [[likely]] {
                // (The runtime is the caller's, read before the frame
                // changes; the callee's window starts at `sp`.)
                Avm2& runtime = avm2;
                if (InPlaceFrame* f_ = enter_fitting_frame<false>(calls, act, *way, ip, sp)) [[likely]] {
                    running = &f_->callee();
                    // The callee's entry counts a tick.
                    if (tick_reaches_clock_read(runtime.avm2_tick_counter)) [[unlikely]]
                        goto fitting_entry_tick;
                    DISPATCH();
                }
                // (The way is read again past here, so that the lean entry
                // keeps none of what it read for the paths below.)
                asm volatile("" ::: "memory");
            }
            // A getter of one of the receiver's slots is read here when
            // its frame would have room and count its entry tick without
            // reading the clock (which the call then counts); any other
            // call of it takes its frame below.
            if (way->reads_slot) {
                const std::span<const Value> slots = d.slots();
                if (frame_in_place_unseen(calls, avm2, sp, way->info->call.frame_bytes) &&
                    way->slot < slots.size()) {
                    ++avm2.avm2_tick_counter;
                    if (op->push_result()) frame_entry::copy_value(sp++, slots[way->slot]);
                    DISPATCH();
                }
            }
            // A call that leaves parameters to defaults that fit takes the
            // lean entry with them.
            if (way->lean_with_defaults) {
                Avm2& runtime = avm2;
                if (InPlaceFrame* f_ = enter_fitting_frame<true>(calls, act, *way, ip, sp)) [[likely]] {
                    running = &f_->callee();
                    if (tick_reaches_clock_read(runtime.avm2_tick_counter)) [[unlikely]]
                        goto fitting_entry_tick;
                    DISPATCH();
                }
                asm volatile("" ::: "memory");
            }
            // A fast-call native the site's calls run at once (such as
            // Array's `length` getter through a site of a class that is not
            // final). (Such a way has no `info`: natives are never verified.)
            if (way->fast_native) {
                // Array's `length` of an array (Haxe reads it on every step
                // of a loop over one) is read here, as the native reads it.
                // (The length is written over the receiver's slot.)
                if (way->array_length && read_array_length(*sp)) {
                    if (op->push_result()) ++sp;
                    DISPATCH();
                }
                CALL_METHOD_OPERANDS_AGAIN();
                Value r = run_fast_call(way->entry->method->native, act, receiver, args_again);
                if (op->push_result()) PUSH_RESULT(r);
                DISPATCH();
            }
            e = way->entry;
            // (A way not filled yet, met by an object of no vtable: no
            // entry for its look-up to find.)
            if (e == nullptr) [[unlikely]]
                goto call_method_generic;
            info = way->info;
            if (info == nullptr) [[unlikely]] {
                // (A method verified since the site kept it is looked at again.)
                info = in_place_info(*e);
                set_way_info(*way, act, info, op->args());
            }
        } else if ((e = vtable_method_entry(d, site.disp_id)) != nullptr) [[likely]] {
            info = in_place_info(*e);
            // (The site is the body's own, which may change here.)
            if (site.fills < CALL_SITE_FILLS) keep_in_site(act, *op, site, vt, e, info);
        } else {
            goto call_method_generic;
        }
        // A verified bytecode method (natives are never verified) whose
        // frames are set up in place (which none that needs an `arguments`
        // object is) enters its frame here, without passing its call through
        // the shared call step; when it cannot, it runs through `exec`.
        if (info) [[likely]] {
            const Method& m = e->method;
            // (The count is read again, so that none is held across the lean entry.)
            asm volatile("" ::: "memory");
            ENTER_IN_PLACE(m, info, *e->scope, receiver, e->super_class_obj,
                           std::span<const Value>(sp + 1, op->args()), op->push_result());
            CALL_METHOD_OPERANDS_AGAIN();
            TRY(r, function::exec(act, m, *e->scope, receiver, e->super_class_obj, args_again, Object()));
            if (op->push_result()) PUSH_RESULT(r);
            DISPATCH();
        }
        {
            const Method& m = e->method;
            // Any other (a native, or a method not yet verified) runs through
            // `exec` from here; a native as `exec` runs it, once the same room
            // check passed (a failed one is `exec`'s to report).
            if (vtable_method_runs_at_once(*e)) {
                CALL_METHOD_OPERANDS_AGAIN();
                // A native that runs in its caller's frame and never fails
                // (a getter such as Array's `length`), given arguments its
                // parameters take as they are, runs as `CallNative` runs it.
                // The optimizer makes such calls `CallNative` only when the
                // receiver's class is final; the entry here is the
                // receiver's own, whatever its class.
                if (fast_call_takes_as_they_are(avm2, *m.data(), args_again)) {
                    Value r = run_fast_call(m->native, act, receiver, args_again);
                    if (op->push_result()) PUSH_RESULT(r);
                    DISPATCH();
                }
                if (m->is_native && frame_entry::room_for_a_call(avm2)) [[likely]] {
                    TRY(r, frame_entry::call_native(act, m, *e->scope, receiver, e->super_class_obj,
                                                    args_again));
                    if (op->push_result()) PUSH_RESULT(r);
                    DISPATCH();
                }
                TRY(r, function::exec(act, m, *e->scope, receiver, e->super_class_obj, args_again, Object()));
                if (op->push_result()) PUSH_RESULT(r);
                DISPATCH();
            }
        }
    } else if (receiver.is_string()) {
        // A String method: a fast-call native given what its parameters take
        // runs as `CallNative` runs it, any other through the shared call step.
        // (The site's way for String's vtable keeps such a native:
        // `Way::fast_native_args`.)
        CALL_METHOD_OPERANDS_AGAIN();
        CallMethodSite& site = running_call_method_site(*op);
        const VTableData* const svt = string_vtable(avm2);
        if (const CallMethodSite::Way* way = site_way(site, svt);
            way && svt && way->fast_native_args && fast_native_arguments_fit(*way, args_again)) [[likely]] {
            Value r = run_fast_call(way->entry->method->native, act, receiver, args_again);
            if (op->push_result()) PUSH_RESULT(r);
            DISPATCH();
        }
        const uint32_t disp_id = site.disp_id;
        const Method* in_line = string_vtable_method(avm2, disp_id);
        const Method& m = in_line ? *in_line : vtable_of(act, receiver)->get_method(disp_id).method;
        if (m && fast_call_takes_as_they_are(avm2, *m.data(), args_again)) {
            if (in_line) keep_string_method_in_site(act, *op, site);
            Value r = run_fast_call(m->native, act, receiver, args_again);
            if (op->push_result()) PUSH_RESULT(r);
            DISPATCH();
        }
        goto call_method_generic;
    } else if (receiver.is_nullish()) {
        FAIL(make_null_or_undefined_error(act, receiver, nullptr));
    }
call_method_generic:
    CALL_METHOD_OPERANDS_AGAIN();
    TRY(r, call_method_with_args(act, receiver, call_method_disp_id(*op), args_again));
    if (op->push_result()) PUSH_RESULT(r);
    DISPATCH();
#undef CALL_METHOD_OPERANDS_AGAIN
}
op_CallNative : {
    uint32_t n = op->args();
    std::span<const Value> args(sp - n, n);
    sp -= n;
    // (Read in its slot, which the result takes: a copy of the value the op
    // before just pushed would wait for its stores.)
    const Value& receiver = POP();
    if (receiver.is_nullish()) FAIL(make_null_or_undefined_error(act, receiver, nullptr));
    Value r = run_fast_call(op->native(), act, receiver, args);
    if (op->push_result()) PUSH_RESULT(r);
    DISPATCH();
}
op_CallClassName : {
    // getQualifiedClassName(v) (`CallNative` of its native): the name of a
    // value that is no object, given a receiver that is none of null and
    // undefined, is worked out here as the native works it out. Any other
    // call is the native's.
    if (!sp[-1].is_object() && !sp[-2].is_nullish()) [[likely]] {
        const common::AvmString name = globals::flash::utils::primitive_class_name(act, sp[-1]);
        sp -= 2;
        if (op->push_result()) PUSH(Value::string(name));
        DISPATCH();
    }
    goto op_CallNative;
}
op_ConstructSlot : {
    uint32_t n = op->args();
    std::span<const Value> args(sp - n, n);
    sp -= n;
    Value receiver = POP();
    if (receiver.is_nullish()) FAIL(make_null_or_undefined_error(act, receiver, nullptr));
    if (!receiver.is_object()) FAIL(make_error_no_args_runtime(act, 1107, verify_error));
    const ScriptObjectData& d = receiver.as_object().data();
    const uint64_t id = op->word();
    // (As in `PUSH_SLOT_OF`, an index below the object's count is its vtable's.)
    if (id >= d.slots().size()) [[unlikely]] {
        const VTableData* vt = d.vtable().get();
        if (!vt || id >= vt->slot_count()) FAIL(make_error_no_args_runtime(act, 1107, verify_error));
        fatal("Slot index out of bounds");
    }
    const Value ctor = d.slots()[id];
    if (!ctor.is_object()) FAIL(make_error_no_args_runtime(act, 1007, type_error));
    // A class whose instances a native makes (String, Date and the other
    // primitive and library classes) is given the arguments at once.
    if (auto co = ClassObject::from_object(ctor.as_object()))
        if (NativeFn made_by = co->inner_class_definition()->native_constructor) {
            TRY(r, made_by(act, ctor, args));
            PUSH(r);
            DISPATCH();
        }
    TRY(r, construct_value(act, ctor, args));
    PUSH(r);
    DISPATCH();
}
op_ApplyType:
    RUN_COLD(cold_ops::apply_type);

    // -- E4X filters and escapes --
op_CheckFilter : {
    Value v = TOP();
    if (v.is_nullish()) FAIL(make_null_or_undefined_error(act, v, nullptr));
    if (is_xml_value(v)) DISPATCH();
    auto cls = v.instance_class(act);
    if (!cls) fatal("A value without a class");
    FAIL(make_error_1123(act, *cls));
}
op_EscXAttr:
op_EscXElem : {
    Value v = TOP();
    if (op->kind() == OpKind::EscXElem && v.is_object()) {
        if (auto node = XmlObject::node_of(v)) {
            TOP() = Value::string(to_xml_string(act, *node));
            DISPATCH();
        }
        if (v.as_object().kind() == ObjectKind::XmlListObject) {
            TOP() = Value::string(XmlListObject::as_xml_string(act, v.as_object()));
            DISPATCH();
        }
    }
    TRY(s, v.coerce_to_string<Error>(act));
    TOP() = Value::string(escape_xml(act, s, op->kind() == OpKind::EscXAttr));
    DISPATCH();
}

    // -- super access --
op_GetSuper:
op_SetSuper:
op_CallSuper:
    RUN_COLD(cold_ops::super_access);

    // -- E4X descendants --
op_GetDescendants:
    RUN_COLD(cold_ops::get_descendants);

    // -- calls of bytecode methods --
call_bytecode : {
    const Method m = call_method;
    const VerifiedMethodInfo* callee_info = m->verified.get();
    if (!m->is_native && callee_info && callee_info->call.in_place) [[likely]]
        ENTER_IN_PLACE(m, callee_info, call_scope, call_self, call_super, call_args, call_push);
    TRY(r, function::exec(act, m, call_scope, call_self, call_super, call_args, call_callee));
    if (call_push) PUSH_RESULT(r);
    DISPATCH();
}

    // The clock read at the entry of a frame `enter_fitting_frame` set up
    // (running now, its first op next): a time-out there is the call's, and
    // the frame ends first.
fitting_entry_tick : {
    auto in_time = check_time(act);
    if (in_time) [[likely]]
        DISPATCH();
    err.emplace(std::move(in_time).error());
    InPlaceFrame& f = leave_in_place_frame(avm2, InPlaceFrame::of(act));
    RESUME_CALLER(f);
    goto on_error;
}

on_error : {
    auto target = handle_err(act, RUNNING_INFO, static_cast<size_t>(op - act.ops), *err);
    if (!target) {
        if (running == &entry) return fail(std::move(*err));
        // Not handled in a frame set up in place: the frame ends, and the
        // error is its caller's, raised by the call op.
        InPlaceFrame& f = leave_in_place_frame(avm2, InPlaceFrame::of(act));
        RESUME_CALLER(f);
        goto on_error;
    }
    err.reset();
    if (*target >= RUNNING_INFO.ops.size()) fatal("AVM2 handler past the end of the body");
    // (The caught value is the only operand left, above the registers.)
    sp = act.frame + act.stack_base + 1;
    ip = act.ops + *target;
    DISPATCH();
}
#undef PUSH_SLOT_OF
#undef CALL_BYTECODE
#undef ENTER_IN_PLACE
#undef RESUME_CALLER
#undef RETURN_FROM_FRAME
#undef act
#undef RUNNING_INFO
#undef avm2
#undef op
#undef PUSH
#undef PUT
#undef PUSH_RESULT
#undef POP
#undef TOP
#undef DISPATCH
#undef DISPATCH_NEXT
#undef TRY
#undef TRY_VOID
#undef FAIL
#undef RUN_COLD
#undef BRANCH
#undef TICK_BACKWARD
}

}  // namespace vindle::avm2
