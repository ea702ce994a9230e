#include "core/avm2/optimizer/type_aware.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/avm2/avm2.hpp"
#include "core/avm2/class.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/optimizer/peephole.hpp"
#include "core/avm2/optimizer/scratch.hpp"
#include "core/avm2/property.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/script.hpp"
#include "core/avm2/trait_map.hpp"
#include "core/avm2/verify.hpp"
#include "core/avm2/vtable.hpp"

namespace vindle::avm2::optimizer {

namespace {

constexpr uint8_t KIND_INT = 0;
constexpr uint8_t KIND_UINT = 1;
constexpr uint8_t KIND_NUMBER = 2;
constexpr uint8_t KIND_BOOLEAN = 3;
constexpr uint8_t KIND_OBJECT = 5;
constexpr uint8_t KIND_STRING = 6;
static_assert(KIND_STRING == static_cast<uint8_t>(BuiltinType::String));
constexpr uint8_t KIND_NONE = 255;

bool is_numeric(const ClassData* c) { return c && builtin_kind(c) <= KIND_NUMBER; }
bool is_int(const ClassData* c) { return c && builtin_kind(c) == KIND_INT; }
// int, uint, Number or Boolean: values that are never null.
bool is_primitive4(const ClassData* c) { return c && builtin_kind(c) <= KIND_BOOLEAN; }

Error no_args(Activation& act, uint32_t id) { return make_error_no_args_runtime(act, id, verify_error); }

// Whether `made_by`, the call or construction of class `c` with one
// argument, is the String class's: the string of the argument, which
// `ConvertSSwapPop` works out.
bool converts_to_string(const ClassData& c, NativeFn made_by) {
    if (builtin_kind(&c) != KIND_STRING) return false;
    return made_by == &globals::string::call_handler || made_by == &globals::string::string_constructor;
}

}  // namespace

uint8_t builtin_kind(const ClassData* cls) {
    if (!cls || !cls->builtin_type) return KIND_NONE;
    return static_cast<uint8_t>(*cls->builtin_type);
}

CoreClasses CoreClasses::find(Activation& act) {
    Avm2& avm2 = act.avm2();
    CoreClasses c;
    gc::Gc<DomainData> domain = avm2.playerglobals_domain;
    // Each name is looked up until the class library defines it, then kept
    // in the domain: its classes are never replaced.
    size_t next = 0;
    auto get = [&](const char* name) -> gc::Gc<ClassData> {
        size_t k = next++;
        if (!domain) return {};
        if (auto kept = domain->verifier_classes[k]) return kept;
        Multiname m = Multiname::new_qname(avm2.namespaces.public_all(),
                                           common::AvmString(act.strings().intern_static(name)));
        auto found = Domain::get_class_inner(domain, m);
        if (found) {
            act.gc().write_barrier(domain);
            domain->verifier_classes[k] = found;
        }
        return found;
    };
    gc::Gc<ClassData> object = get("Object");
    c.object = avm2.object_class ? avm2.object_class : object;
    c.int_ = get("int");
    c.uint = get("uint");
    c.number = get("Number");
    c.boolean = get("Boolean");
    c.string = get("String");
    c.array = get("Array");
    c.function = get("Function");
    c.void_ = get("void");
    c.namespace_ = get("Namespace");
    static_assert(DomainData::VERIFIER_CLASS_COUNT == 10);
    return c;
}

bool OptValue::known_truthy() const {
    if (!not_null || !cls || unproven) return false;
    uint8_t k = builtin_kind(cls.get());
    return k == 7 || k == KIND_NONE;
}

namespace {

// The class of the join of two values of different classes.
[[gnu::noinline]] gc::Gc<ClassData> joined_class(const OptValue& a, const OptValue& b,
                                                 gc::Gc<ClassData> number) {
    if (a.is_null() && b.cls && builtin_kind(b.cls.get()) >= KIND_OBJECT) return b.cls;
    if (b.is_null() && a.cls && builtin_kind(a.cls.get()) >= KIND_OBJECT) return a.cls;
    if (a.cls && b.cls && !a.is_null() && !b.is_null()) {
        if (is_numeric(a.cls.get()) && is_numeric(b.cls.get())) return number;
        for (auto c = b.cls; c; c = c->superclass)
            if (a.cls->has_class_in_chain(c.get())) return c;
    }
    return {};
}

// The join, in line where the merges compare and join values.
[[gnu::always_inline]] inline OptValue join_of(const OptValue& a, const OptValue& b,
                                               gc::Gc<ClassData> number) {
    OptValue out;
    out.cls = a.cls == b.cls ? a.cls : joined_class(a, b, number);
    out.known = a.known == b.known ? a.known : OptValue::UNKNOWN;
    // (Bitwise: the flags are bools, and no branch is taken on them.)
    out.fits_int = a.fits_int & b.fits_int;
    out.fits_uint = a.fits_uint & b.fits_uint;
    out.not_null = a.not_null & b.not_null;
    out.unproven = a.unproven | b.unproven;
    return out;
}

}  // namespace

OptValue OptValue::merged_with(const OptValue& b, gc::Gc<ClassData> number) const {
    return join_of(*this, b, number);
}

bool OptValue::matches_type(const ClassData* type) const {
    if (!type) return true;
    if (unproven) return false;
    if (cls) {
        if (cls->has_class_in_chain(type)) return true;
        if (type->is_interface() && cls->full_interfaces) {
            for (const auto& i : *cls->full_interfaces)
                if (i.get() == type) return true;
        }
        if ((builtin_kind(cls.get()) == KIND_INT || builtin_kind(cls.get()) == KIND_UINT) &&
            builtin_kind(type) == KIND_NUMBER)
            return true;
    }
    if (builtin_kind(type) == KIND_INT && fits_int) return true;
    if (builtin_kind(type) == KIND_UINT && fits_uint) return true;
    return is_null() && builtin_kind(type) >= KIND_OBJECT;
}

gc::Gc<VTableData> OptValue::vtable() const {
    if (!cls || cls->is_interface()) return {};
    return cls->vtable;
}

namespace {

// `a == b`, from the values' bytes: the class pointer, then the five flags
// (the three bytes after them are padding, never compared).
static_assert(sizeof(OptValue) == 16 && sizeof(gc::Gc<ClassData>) == 8);
static_assert(offsetof(OptValue, known) == 8 && offsetof(OptValue, unproven) == 12);
static_assert(std::endian::native == std::endian::little);
bool same_value(const OptValue& a, const OptValue& b) {
    constexpr uint64_t FLAG_BYTES = 0xFF'FFFF'FFFF;
    uint64_t a0, a1, b0, b1;
    std::memcpy(&a0, &a, 8);
    std::memcpy(&a1, reinterpret_cast<const char*>(&a) + 8, 8);
    std::memcpy(&b0, &b, 8);
    std::memcpy(&b1, reinterpret_cast<const char*>(&b) + 8, 8);
    return ((a0 ^ b0) | ((a1 ^ b1) & FLAG_BYTES)) == 0;
}

// The index of the first of `n` values where `a` and `b` differ (as
// `same_value` tells), `n` where none does. Most merges meet long runs of
// values that came in as they were, so the values are compared four at a
// time where the machine can (from `from` on: those before it are known
// to be the same), the last few one by one. The states' values sit in
// rooms of the allocator's alignment, read straight into the compares;
// values at another alignment are compared one by one.
[[gnu::always_inline]] inline size_t first_difference(const OptValue* a, const OptValue* b, size_t from,
                                                      size_t n) {
    size_t i = from;
#if defined(__SSE2__)
    if (((reinterpret_cast<uintptr_t>(a) | reinterpret_cast<uintptr_t>(b)) & 15) == 0) [[likely]] {
        const __m128i flags = _mm_set_epi64x(0xFF'FFFF'FFFF, -1);
        auto differs = [](const OptValue* x, const OptValue* y) {
            return _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(x)),
                                 _mm_load_si128(reinterpret_cast<const __m128i*>(y)));
        };
        for (; i + 4 <= n; i += 4) {
            __m128i d =
                _mm_or_si128(_mm_or_si128(differs(a + i, b + i), differs(a + i + 1, b + i + 1)),
                             _mm_or_si128(differs(a + i + 2, b + i + 2), differs(a + i + 3, b + i + 3)));
            d = _mm_and_si128(d, flags);
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(d, _mm_setzero_si128())) != 0xFFFF) break;
        }
    }
#endif
    // (Where the four compared last differ, one of them is found here.)
    for (; i < n; ++i)
        if (!same_value(a[i], b[i])) return i;
    return n;
}

// `held` joined with `incoming`; gives whether it changed. The join of
// `join_of`, with the five flag bytes joined as one word: `known` kept where
// both hold the same, the three flags that must hold of both ANDed, and
// `unproven` ORed.
[[gnu::always_inline]] inline bool join_into(OptValue& held, const OptValue& incoming,
                                             gc::Gc<ClassData> number) {
    static_assert(offsetof(OptValue, fits_int) == 9 && offsetof(OptValue, fits_uint) == 10 &&
                  offsetof(OptValue, not_null) == 11 && OptValue::UNKNOWN == 0xFF);
    constexpr uint64_t KNOWN_BYTE = 0xFF;
    constexpr uint64_t BOTH_BYTES = 0xFF'FFFF'00;
    constexpr uint64_t EITHER_BYTE = 0xFF'0000'0000;
    uint64_t h, in;
    std::memcpy(&h, reinterpret_cast<const char*>(&held) + 8, 8);
    std::memcpy(&in, reinterpret_cast<const char*>(&incoming) + 8, 8);
    uint64_t flags = (h & in & BOTH_BYTES) | ((h | in) & EITHER_BYTE);
    flags |= ((h ^ in) & KNOWN_BYTE) == 0 ? (h & KNOWN_BYTE) : KNOWN_BYTE;
    const gc::Gc<ClassData> cls = held.cls == incoming.cls ? held.cls : joined_class(held, incoming, number);
    if (cls == held.cls && flags == (h & 0xFF'FFFF'FFFF)) return false;
    held.cls = cls;
    // (The three padding bytes after the flags are written as zeros.)
    std::memcpy(reinterpret_cast<char*>(&held) + 8, &flags, 8);
    return true;
}

// Each of `n` values held joined with the one coming in at its place; gives
// whether one changed. The join of a value with itself is that value, and
// most values come in as they are: those are passed over by their bytes.
[[gnu::always_inline]] inline bool join_values(OptValue* held, const OptValue* incoming, size_t n,
                                               gc::Gc<ClassData> number) {
    bool changed = false;
    for (size_t i = first_difference(held, incoming, 0, n); i < n;
         i = first_difference(held, incoming, i + 1, n))
        changed |= join_into(held[i], incoming[i], number);
    return changed;
}

}  // namespace

namespace {

// What a merge changed in an entry state: bit `r` for register `r` below
// 63, `CHANGED_ELSEWHERE` for a register past them or a stack or scope
// value (zero: nothing changed).
constexpr uint64_t CHANGED_ELSEWHERE = uint64_t{1} << 63;
[[gnu::always_inline]] inline uint64_t register_bit(size_t r) {
    return r < 63 ? uint64_t{1} << r : CHANGED_ELSEWHERE;
}

// `held.merge_with(in, ...)`, in line where the pass delivers states; gives
// what changed as `register_bit`s.
[[gnu::always_inline]] inline Result<uint64_t> merge_states(AbstractState& held, const AbstractState& in,
                                                            Activation& act, gc::Gc<ClassData> number) {
    auto& locals = held.locals;
    auto& stack = held.stack;
    auto& scope = held.scope;
    if (in.locals.size() != locals.size()) fatal("Merged states with different register counts");
    if (in.stack.size() != stack.size())
        return fail(
            make_error_1030(act, static_cast<int32_t>(in.stack.size()), static_cast<int32_t>(stack.size())));
    if (in.scope.size() != scope.size())
        return fail(
            make_error_1031(act, static_cast<int32_t>(in.scope.size()), static_cast<int32_t>(scope.size())));
    for (size_t i = 0; i < scope.size(); ++i)
        if (scope[i].with != in.scope[i].with) return fail(make_error_1068(act));
    uint64_t changed = 0;
    {
        OptValue* h = locals.data();
        const OptValue* v = in.locals.data();
        const size_t n = locals.size();
        for (size_t i = first_difference(h, v, 0, n); i < n; i = first_difference(h, v, i + 1, n))
            if (join_into(h[i], v[i], number)) changed |= register_bit(i);
    }
    if (join_values(stack.data(), in.stack.data(), stack.size(), number)) changed |= CHANGED_ELSEWHERE;
    for (size_t i = 0; i < scope.size(); ++i)
        if (!same_value(scope[i].value, in.scope[i].value) &&
            join_into(scope[i].value, in.scope[i].value, number))
            changed |= CHANGED_ELSEWHERE;
    return changed;
}

}  // namespace

Result<bool> AbstractState::merge_with(const AbstractState& in, Activation& act, gc::Gc<ClassData> number) {
    return VINDLE_TRY(merge_states(*this, in, act, number)) != 0;
}

namespace {

Comparison comparison_of(OpKind k) {
    switch (k) {
        case OpKind::LessThan: return Comparison::LessThan;
        case OpKind::LessEquals: return Comparison::LessEquals;
        case OpKind::GreaterThan: return Comparison::GreaterThan;
        case OpKind::GreaterEquals: return Comparison::GreaterEquals;
        case OpKind::Equals: return Comparison::Equals;
        default: return Comparison::StrictEquals;
    }
}

// What the op table says of each kind's depths, read once per op: the
// stack change of kinds with fixed counts, the scope change, and whether the
// kind never throws.
struct Effect {
    int8_t stack = 0;      // pushes less pops, where `counted` is clear
    bool counted = false;  // the counts depend on the op's operands
    int8_t scope = 0;
    bool never_throws = false;
};

constexpr std::array<Effect, OP_KIND_COUNT> make_effects() {
    std::array<Effect, OP_KIND_COUNT> out{};
    for (size_t k = 0; k < OP_KIND_COUNT; ++k) {
        const OpInfo& info = op_info(static_cast<OpKind>(k));
        Effect& e = out[k];
        e.counted = info.pops_more != PopsMore::None || info.pushes == PUSH_RESULT;
        if (!e.counted) e.stack = static_cast<int8_t>(info.pushes - static_cast<int>(info.pops));
        if (info.scope == ScopeEffect::Push || info.scope == ScopeEffect::PushWith) e.scope = 1;
        if (info.scope == ScopeEffect::Pop) e.scope = -1;
        e.never_throws = info.throws == Throws::Never;
    }
    return out;
}
constexpr std::array<Effect, OP_KIND_COUNT> EFFECTS = make_effects();

// A flag of the pass's tables: a byte that is not a character type, so
// that storing one leaves the compiler free to keep what it loaded before.
enum class TypedPassMark : uint8_t { Clear, Set };
// Whether a block has an entry state yet, and whether it has been walked
// from one.
enum class TypedPassEntry : uint8_t { None, Held, Walked };

// The vectors and states the pass works in (ScratchLease).
struct PassScratch {
    // The rewrites noted, by op index: `noted[i]` is set while op i has a
    // live note, which `rewritten[i]` holds (room, only ever grown: an entry
    // is written whenever its flag is set, and read only while it is).
    // Between passes every flag is clear, over the whole room: a pass clears
    // the ones it set as it applies or drops its notes, so the next one need
    // not clear them first.
    std::vector<Op> rewritten;
    std::vector<TypedPassMark> noted;
    // The ops given a note, in the order they were: the first `Pass::notes`
    // entries (room, only ever grown). An op whose note was dropped and that
    // was noted again is there twice.
    std::vector<uint32_t> noted_ops;
    // The entry state of each block, meaningful where `has_entry` is set.
    std::vector<AbstractState> entries;
    size_t entries_used = 0;  // the blocks of the method being verified
    std::vector<TypedPassEntry> has_entry;
    std::vector<uint32_t> worklist;
    std::vector<TypedPassMark> queued;
    // Set for each block the switch being walked has delivered its state to
    // (clear elsewhere between switches; room past the block count is not
    // meaningful).
    std::vector<TypedPassMark> delivered;
    // What the merges changed in each block's entry state since the block
    // was last walked (`register_bit`s; meaningful for a block walked before).
    std::vector<uint64_t> changed_since_walk;
    // The op index of every state a block's last walk delivered, in the order
    // delivered: entries `deliveries_from[b]` to `deliveries_end[b]` of
    // `deliveries` for block b (each walk appends its own after those of the
    // walks before it in the method; room, only ever grown: the entries in
    // use are counted by `Pass::to.delivered`). `delivered_at`
    // holds, at the same places, the index of the op whose edge each was
    // (the block's end for the edge out of its last op): an exception
    // edge's state is the one before its op.
    std::vector<uint32_t> deliveries;
    std::vector<uint32_t> delivered_at;
    std::vector<uint32_t> deliveries_from;
    std::vector<uint32_t> deliveries_end;
    // The registers each block's ops name (`register_bit`s), where
    // `named_known` is set.
    std::vector<uint64_t> named;
    std::vector<TypedPassMark> named_known;
    // The index of the op that first names a register, for a block walked
    // again whose ops first write the registers its entry changed in
    // (`written_first`), by register below 63.
    std::array<uint32_t, 63> first_write{};
    // 1 at each op an exception range covers (read only for a method with
    // handlers; room past the op count is not meaningful).
    std::vector<uint8_t> covered;
    // Reused from block to block and op to op, so that walking a block
    // allocates only while a state outgrows what an earlier one needed.
    AbstractState work;     // the state inside the block being walked
    AbstractState handler;  // the state delivered to an exception handler
    // The scripts the method's names were found in (none for a name no script
    // defines), by the name looked up: verifying loads no script, so the
    // domains take no definition while a method is verified and a name gives
    // the same script each time. A slot
    // holds one name of the pass numbered `pass`; one of an earlier pass is
    // empty (its pointers are never followed), so nothing is cleared.
    struct ScriptFound {
        const Multiname* name = nullptr;
        const ScriptData* script = nullptr;
        uint32_t pass = 0;
    };
    static constexpr size_t SCRIPTS_FOUND = 64;
    std::array<ScriptFound, SCRIPTS_FOUND> scripts_found{};
    // The traits the method's names found in vtables, by the vtable and the
    // name looked up: nor do the vtables take or drop a trait while a method
    // is verified. As with `scripts_found`, a slot of an earlier pass is empty.
    struct TraitFound {
        const VTableData* vtable = nullptr;
        const Multiname* name = nullptr;
        const Property* trait = nullptr;
        uint32_t pass = 0;
    };
    static constexpr size_t TRAITS_FOUND = 64;
    std::array<TraitFound, TRAITS_FOUND> traits_found{};
    uint32_t pass = 0;

    // No class stays referenced once the pass is done. (`rewritten` is
    // room: an entry is read only while its flag is set, and every pass
    // clears the flags first.)
    void release() {
        for (size_t b = 0; b < entries_used; ++b) {
            AbstractState& e = entries[b];
            e.locals.clear();
            e.stack.clear();
            e.scope.clear();
        }
        for (AbstractState* st : {&work, &handler}) {
            st->locals.clear();
            st->stack.clear();
            st->scope.clear();
        }
    }
    bool worth_keeping() const {
        return entries.size() <= 1024 && noted.capacity() <= (size_t{1} << 16) &&
               rewritten.size() <= (size_t{1} << 16) && noted_ops.size() <= (size_t{1} << 16) &&
               deliveries.capacity() <= (size_t{1} << 16);
    }
};

// The working data of the pass over one method.
struct Pass {
    // (A constructor, not the braces of an aggregate: those clear the whole
    // object with one string store before the members are set, which costs
    // more time than the members' own stores.)
    Pass(Activation& activation, PassInput& input, const CoreClasses& classes, PassScratch& scratch)
        : act(activation), in(input), core(classes), w(scratch) {}

    Activation& act;
    PassInput& in;
    CoreClasses core;
    PassScratch& w;
    gc::Gc<ClassData> superclass{};  // of the method's bound class
    // Whether the rewrites are kept (the optimizer is on). Each walk of a
    // block notes the rewrite of each of its ops, replacing what an earlier
    // walk noted; a block's last walk starts from its final entry state (a
    // change to an entry queues the block again), so what the last walks
    // noted is what a walk over the final states would rewrite. The notes are
    // applied once the states are final.
    bool record = false;
    std::vector<TypedPassMark>& noted = w.noted;

    // What `rewrite_to` writes, through the tables' own pointers (set once
    // they are sized; `noted_ops` moves only where it grows): `notes` is the
    // count of `w.noted_ops` entries used, `room` its size.
    struct Notes {
        Op* rewritten = nullptr;
        TypedPassMark* noted = nullptr;
        uint32_t* noted_ops = nullptr;
        size_t notes = 0;
        size_t room = 0;
    } notes;

    [[gnu::always_inline]] void rewrite_to(size_t i, const Op& o) {
        if (!record) return;
        notes.rewritten[i] = o;
        if (notes.noted[i] == TypedPassMark::Set) return;
        notes.noted[i] = TypedPassMark::Set;
        if (notes.notes == notes.room) [[unlikely]]
            grow_notes();
        notes.noted_ops[notes.notes++] = static_cast<uint32_t>(i);
    }
    [[gnu::noinline]] void grow_notes() {
        w.noted_ops.resize(std::max<size_t>(64, 2 * w.noted_ops.size()));
        notes.noted_ops = w.noted_ops.data();
        notes.room = w.noted_ops.size();
    }
    std::vector<AbstractState>& entries = w.entries;
    std::vector<TypedPassEntry>& has_entry = w.has_entry;
    std::vector<uint32_t>& worklist = w.worklist;
    std::vector<TypedPassMark>& queued = w.queued;
    AbstractState& work = w.work;
    AbstractState& handler = w.handler;

    // -- the working state's stack and scope --
    AbstractState* s = nullptr;

    // The errors out of line, so that the pushes and pops inline.
    [[gnu::noinline, gnu::cold]] Error overflow() { return no_args(act, 1023); }
    [[gnu::noinline, gnu::cold]] Error underflow() { return no_args(act, 1024); }

    [[gnu::always_inline]] Result<void> push(const OptValue& v) {
        if (s->stack.size() >= s->stack_limit) [[unlikely]]
            return fail(overflow());
        s->stack.push_back(v);
        return {};
    }
    [[gnu::always_inline]] Result<void> push_any() { return push(OptValue::any()); }
    [[gnu::always_inline]] Result<void> push_class(gc::Gc<ClassData> c) {
        return push(OptValue::of_class(c));
    }
    [[gnu::always_inline]] Result<void> push_class_not_null(gc::Gc<ClassData> c) {
        return push(OptValue::of_class_not_null(c));
    }
    [[gnu::always_inline]] Result<OptValue> pop() {
        if (s->stack.empty()) [[unlikely]]
            return fail(underflow());
        OptValue v = s->stack.back();
        s->stack.pop_back();
        return v;
    }
    Result<void> pop_n(size_t n) {
        if (n > s->stack.size()) [[unlikely]]
            return fail(underflow());
        s->stack.resize(s->stack.size() - n);
        return {};
    }
    // The n values on top, in stack order, popped: where they were, which
    // the pops after them leave as it is (the stack never shrinks its
    // room), valid until the next push.
    Result<std::span<const OptValue>> popn(size_t n) {
        if (n > s->stack.size()) return fail(no_args(act, 1024));
        s->stack.resize(s->stack.size() - n);
        return std::span<const OptValue>(s->stack.end(), n);
    }
    [[gnu::always_inline]] Result<void> pop_for_multiname(const Multiname& m) {
        if (m.has_lazy_name()) VINDLE_TRY(pop());
        if (m.has_lazy_ns()) {
            OptValue ns = VINDLE_TRY(pop());
            if (ns.cls != core.namespace_) return fail(make_error_1058(act, "Namespace"));
        }
        return {};
    }

    // -- delivering states to blocks --

    // What `process_jump` reads of the blocks' tables, set by `run` once
    // they are sized (none is resized while the blocks are walked, nor are
    // the ops).
    struct Delivery {
        size_t op_count = 0;
        const uint32_t* block_at = nullptr;
        AbstractState* entries = nullptr;
        TypedPassEntry* has_entry = nullptr;
        TypedPassMark* queued = nullptr;
        uint64_t* changed_since_walk = nullptr;
        // `w.deliveries` and `w.delivered_at` (rooms of `room` entries each,
        // the first `delivered` in use), which move only where they grow.
        uint32_t* deliveries = nullptr;
        uint32_t* delivered_at = nullptr;
        size_t delivered = 0;
        size_t room = 0;
    } to;

    // Delivers `state` to the block at `target`, along the edge of op `at`.
    // With `SPENT`, `state` is the working state at the end of its walk,
    // which nothing reads again: a block that has no entry state yet takes
    // its values by a swap of rooms instead of a copy.
    template <bool SPENT = false>
    Result<void> process_jump(size_t target,
                              std::conditional_t<SPENT, AbstractState, const AbstractState>& state,
                              size_t at) {
        // Falling off the last op: the walk leaves no such path, but the op list
        // is what runs, so it is refused rather than trusted.
        if (target >= to.op_count) return fail(no_args(act, 1020));
        uint32_t b = to.block_at[target];
        if (b == NO_BLOCK) fatal("unexpected jump target");
        if (to.delivered == to.room) [[unlikely]]
            grow_deliveries();
        to.deliveries[to.delivered] = static_cast<uint32_t>(target);
        to.delivered_at[to.delivered] = static_cast<uint32_t>(at);
        ++to.delivered;
        bool changed = true;
        if (to.has_entry[b] == TypedPassEntry::None) {
            AbstractState& held = to.entries[b];
            if constexpr (SPENT) {
                held.locals.swap(state.locals);
                held.stack.swap(state.stack);
                held.scope.swap(state.scope);
                held.stack_limit = state.stack_limit;
                held.scope_limit = state.scope_limit;
            } else {
                held = state;
            }
            to.has_entry[b] = TypedPassEntry::Held;
        } else {
            const uint64_t what = VINDLE_TRY(merge_states(to.entries[b], state, act, core.number));
            to.changed_since_walk[b] |= what;
            changed = what != 0;
        }
        if (changed && to.queued[b] == TypedPassMark::Clear) {
            to.queued[b] = TypedPassMark::Set;
            worklist.push_back(b);
        }
        return {};
    }

    [[gnu::noinline]] void grow_deliveries() {
        const size_t room = std::max<size_t>(64, 2 * to.room);
        w.deliveries.resize(room);
        w.delivered_at.resize(room);
        to.deliveries = w.deliveries.data();
        to.delivered_at = w.delivered_at.data();
        to.room = room;
    }

    // The state at a switch, to its cases in turn and then to its default.
    // A block that several of them enter takes it at the first: the join of
    // a value with what it was just joined with is that join (and of a value
    // with itself, that value), so at the others the block's entry state
    // would stay as it is, and the block would not be queued again.
    Result<void> switch_jumps(const LookupSwitchData& sw, const AbstractState& state, size_t at) {
        const size_t count = in.ops.size();
        const uint32_t* block_at = in.blocks.block_at.data();
        TypedPassMark* delivered = w.delivered.data();
        // (The plain steps deliver it at every one.)
        const bool once = !in.check_effects;
        auto deliver = [&](size_t t) -> Result<void> {
            // (A target past the ops, or not at a block's start, fails in `process_jump`.)
            if (once && t < count && block_at[t] != NO_BLOCK) {
                if (delivered[block_at[t]] == TypedPassMark::Set) return {};
                delivered[block_at[t]] = TypedPassMark::Set;
            }
            return process_jump(t, state, at);
        };
        auto clear = [&](size_t t) {
            if (once && t < count && block_at[t] != NO_BLOCK) delivered[block_at[t]] = TypedPassMark::Clear;
        };
        for (size_t t : sw.case_targets) VINDLE_TRY_VOID(deliver(t));
        VINDLE_TRY_VOID(deliver(sw.default_target));
        for (size_t t : sw.case_targets) clear(t);
        clear(sw.default_target);
        return {};
    }

    static bool cannot_throw(const Op& op, size_t i) {
        switch (op.kind()) {
            case OpKind::AsType:
            case OpKind::CoerceO:
            case OpKind::IsType:
            case OpKind::StrictEquals: return true;
            default: break;
        }
        switch (op.info().throws) {
            case Throws::Never: return true;
            case Throws::Always: return false;
            case Throws::BackwardBranch: break;
        }
        if (op.kind() == OpKind::LookupSwitch) {
            auto sw = op.lookup_switch();
            if (sw->default_target <= i) return false;
            for (size_t t : sw->case_targets)
                if (t <= i) return false;
            return true;
        }
        size_t t = op.kind() == OpKind::IfCompareLocalInt || op.kind() == OpKind::IfCompareLocals
                       ? op.joined_target()
                       : op.target();
        return t > i;
    }

    Result<void> exception_edges(const Op& op, size_t i) {
        if (in.exceptions.empty() || cannot_throw(op, i)) return {};
        for (const auto& e : in.exceptions) {
            if (!(e.first <= i && i < e.end)) continue;
            AbstractState& h = handler;
            h.locals = s->locals;
            h.stack = in.entry.stack;
            h.stack_limit = in.entry.stack_limit;
            h.scope = in.entry.scope;
            h.scope_limit = in.entry.scope_limit;
            if (h.stack.size() >= h.stack_limit) return fail(no_args(act, 1023));
            h.stack.push_back(OptValue::any());
            VINDLE_TRY_VOID(process_jump(e.target, h, i));
        }
        return {};
    }

    // -- classes, slots and methods --

    // The property a compile-time, non-attribute name finds in the vtable of
    // a value of known, non-interface class.
    const Property* find_trait(const OptValue& obj, const Multiname& m) const {
        if (m.has_lazy_component() || m.is_attribute()) return nullptr;
        auto vt = obj.vtable();
        if (!vt) return nullptr;
        return trait_in(vt.get(), m);
    }

    // `vt`'s trait of name `m` (each looked up once a pass).
    const Property* trait_in(const VTableData* vt, const Multiname& m) const {
        const uint64_t key = reinterpret_cast<uintptr_t>(vt) ^ (reinterpret_cast<uintptr_t>(&m) >> 3);
        auto& slot = w.traits_found[(key * 0x9E3779B97F4A7C15u) >> 58];
        static_assert(PassScratch::TRAITS_FOUND == 64);
        if (slot.pass == w.pass && slot.vtable == vt && slot.name == &m) return slot.trait;
        const Property* trait = vt->resolved_traits.get_for_multiname(m);
        slot = PassScratch::TraitFound{vt, &m, trait, w.pass};
        return trait;
    }

    // The declared type of slot `slot`, resolved and stored back into the vtable.
    Result<gc::Gc<ClassData>> slot_class(gc::Gc<VTableData> vt, uint32_t slot) {
        PropertyClass pc = vt->slot(slot).cls;
        auto before = pc.kind();
        auto cls = VINDLE_TRY(pc.get_class(act));
        if (before == PropertyClass::Kind::Name) VTable::set_slot_class(act.gc(), vt, slot, pc);
        return cls;
    }

    Result<gc::Gc<ClassData>> return_type(Method m) {
        VINDLE_TRY(Method::resolve_info(act, m));
        return m->resolved_return;
    }

    // `CallNative` for a fast-call native of a final or specialised class whose
    // argument types are proven.
    Result<std::optional<Op>> maybe_optimize_static_call(Method m, const OptValue& obj,
                                                         std::span<const OptValue> args, bool push_result) {
        VINDLE_TRY(Method::resolve_info(act, m));
        if (!obj.cls || obj.unproven || !(obj.cls->is_final() || obj.cls->has_param))
            return std::optional<Op>();
        if (!m->is_native || !m->is_fast_call || !m->native) return std::optional<Op>();
        if (args.size() != m->resolved_params.size()) return std::optional<Op>();
        for (size_t i = 0; i < args.size(); ++i)
            if (!args[i].matches_type(m->resolved_params[i].param_type.get())) return std::optional<Op>();
        // A string's `length`, which the loop reads in line.
        if (m->native == &globals::string::get_length && args.empty() && push_result)
            return std::optional<Op>(Op(OpKind::StringLength));
        // getQualifiedClassName, which the loop answers in line for a value
        // that is no object.
        if (m->native == &globals::flash::utils::get_qualified_class_name && args.size() == 1)
            return std::optional<Op>(Op::call_native(push_result, 1, m->native, OpKind::CallClassName));
        return std::optional<Op>(Op::call_native(push_result, static_cast<uint32_t>(args.size()), m->native));
    }

    // The store of `value` into slot `slot` of a class's vtable.
    Result<void> slot_store(size_t i, gc::Gc<VTableData> vt, uint32_t slot, const OptValue& value,
                            bool always) {
        auto type = VINDLE_TRY(slot_class(vt, slot));
        if (!record) return {};
        if (value.matches_type(type.get()))
            rewrite_to(i, Op::with_word(OpKind::SetSlotNoCoerce, slot));
        else if (is_int(type.get()))
            rewrite_to(i, Op::with_word(OpKind::SetSlotI, slot));
        else if (always)
            rewrite_to(i, Op::with_word(OpKind::SetSlot, slot));
        return {};
    }

    // -- name lookup --

    // Whether a scope entry of this value lacks `m` as a trait at run time
    // for certain: its class is known and final, so the entry's vtable is that
    // class's own, and that has no such trait. Numbers are left out: a value
    // known as int, uint or Number may be held in the other representation,
    // whose class gives the traits at run time.
    bool surely_lacks(const OptValue& v, const Multiname& m) const {
        const ClassData* c = v.cls.get();
        if (!c || c->is_interface() || !c->is_final() || is_numeric(c) || !c->vtable) return false;
        return !trait_in(c->vtable.get(), m);
    }

    // The scope entries a lookup passed over that could still hold its name
    // at run time, and what the lookup's answer may then be.
    struct PassedOver {
        std::array<NameGuardData::Check, NameGuardData::MAX_CHECKS> checks{};
        size_t count = 0;
        bool too_many = false;
        bool outer = false;  // an entry of the outer chain is among them
    };

    NameGuardData::Check* add_check(PassedOver& p) const {
        if (p.count == NameGuardData::MAX_CHECKS) {
            p.too_many = true;
            return nullptr;
        }
        return &p.checks[p.count++];
    }

    void pass_over(PassedOver& p, size_t k, const OptValue& v, const Multiname& m) const {
        if (!v.unproven && surely_lacks(v, m)) return;
        NameGuardData::Check* c = add_check(p);
        if (!c) return;
        c->assumed = v.vtable();
        c->scope = static_cast<uint32_t>(k);
        c->receiver = v.known == OptValue::KNOWN_RECEIVER && !in.register0_written;
    }

    // An entry of the outer chain passed over, whose value is the one the
    // method's first call was given. The chain of a method bound to a class
    // or a script is the same on every call; a function literal's is made
    // anew each time one is made from it, from the scopes its maker had. An
    // entry there of a final class is taken to be of that class each time
    // (the same code made it); one of any other class may hold the name
    // another time, and is checked.
    bool outer_entry_may_change(const Value& v) const {
        if (!in.method || in.method->bound_class) return false;
        gc::Gc<ClassData> cls = class_of_value(v);
        return !(cls && cls->is_final() && !is_numeric(cls.get()));
    }

    void pass_over_outer(PassedOver& p, size_t k, const Value& v) const {
        if (!outer_entry_may_change(v)) return;
        NameGuardData::Check* c = add_check(p);
        if (!c) return;
        c->assumed = vtable_of(act, v);
        c->scope = static_cast<uint32_t>(k);
        c->outer = true;
        p.outer = true;
    }

    // The lookup's answer bound as `direct`, whose value is `found`: as it is
    // when no entry passed over can hold the name, else behind a guard, whose
    // answer may be one of those entries instead (no rewrite past four).
    // `checked_target`: the answer is an outer entry that may be another
    // one on a later call (see `pass_over_outer`), seen with that vtable.
    Result<void> bind(size_t i, const Op& direct, const OptValue& found, const PassedOver& p,
                      gc::Gc<MultinameData> name, NameGuardData::Target target, uint32_t index,
                      gc::Gc<ScriptData> script, std::optional<gc::Gc<VTableData>> checked_target = {}) {
        if (p.count == 0 && !checked_target) {
            rewrite_to(i, direct);
            return push(found);
        }
        if (!p.too_many && record) {
            auto g = act.gc().alloc<NameGuardData>();
            g->name = name;
            g->script = script;
            g->index = index;
            g->target = target;
            g->strict = in.ops[i].kind() == OpKind::FindPropStrict;
            if (checked_target) {
                g->target_checked = true;
                g->target_assumed = *checked_target;
            }
            g->check_count = static_cast<uint8_t>(p.count);
            for (size_t c = 0; c < p.count; ++c) g->checks[c] = p.checks[c];
            if (p.outer || target == NameGuardData::Target::OuterScope)
                g->outer_len = static_cast<uint32_t>(act.outer.len());
            act.gc().write_barrier(g);
            rewrite_to(i, Op::with_name_guard(g));
        }
        // The ops after it are checked as before, against what the lookup
        // finds while verifying, but no rewrite rests on that value.
        return push(unproven(found));
    }

    // What is known of a value the code may get in its place at run time:
    // its class for checks only, no known value.
    static OptValue unproven(OptValue v) {
        v.unproven = true;
        v.known = OptValue::UNKNOWN;
        return v;
    }

    Result<void> find_property(size_t i, gc::Gc<MultinameData> name) {
        const Multiname& m = name->m;
        if (in.outer_scope_depth == 0 && s->scope.empty()) return fail(no_args(act, 1013));
        if (m.has_lazy_component()) {
            VINDLE_TRY_VOID(pop_for_multiname(m));
            return push_any();
        }
        // Each entry passed over is one the run-time lookup tests first: one
        // of a class that is not final may be an instance of a subclass that
        // has the name, one of no known class anything.
        PassedOver passed;
        size_t lowest = in.outer_scope_depth > 0 ? 0 : 1;
        for (size_t k = s->scope.size(); k > lowest; --k) {
            const ScopeValue& e = s->scope[k - 1];
            if (e.with) return push_any();
            if (!find_trait(e.value, m)) {
                pass_over(passed, k - 1, e.value, m);
                continue;
            }
            // An entry that may be another value at run time may lack the name.
            if (e.value.unproven) return push(unproven(e.value));
            const uint32_t index = static_cast<uint32_t>(k - 1);
            if (e.value.known == OptValue::KNOWN_RECEIVER && !in.register0_written)
                return bind(i, Op::with_n(OpKind::GetLocal, 0), e.value, passed, name,
                            NameGuardData::Target::Receiver, index, {});
            return bind(i, Op::with_word(OpKind::GetScopeObject, index), e.value, passed, name,
                        NameGuardData::Target::ScopeObject, index, {});
        }
        const ScopeChain& outer = act.outer;
        for (size_t k = outer.len(); k > 1; --k) {
            const Scope& e = outer.at(k - 1);
            if (e.with) return push_any();
            auto vt = vtable_of(act, e.value);
            const uint32_t index = static_cast<uint32_t>(k - 1);
            if (vt && !m.is_attribute() && trait_in(vt.get(), m)) {
                std::optional<gc::Gc<VTableData>> checked;
                if (outer_entry_may_change(e.value)) checked = vt;
                return bind(i, Op::with_word(OpKind::GetOuterScope, index),
                            OptValue::of_class_not_null(class_of_value(e.value)), passed, name,
                            NameGuardData::Target::OuterScope, index, {}, checked);
            }
            if (!m.is_attribute()) pass_over_outer(passed, index, e.value);
        }
        gc::Gc<ScriptData> script = defining_script(m);
        if (!script) return push_any();
        return bind(i, Op::with_script(OpKind::GetScriptGlobals, script),
                    OptValue::of_class_not_null(script->globals ? script->globals.instance_class()
                                                                : gc::Gc<ClassData>()),
                    passed, name, NameGuardData::Target::Script, 0, script);
    }

    // The script that defines `m`, if any (each name looked up once a pass).
    gc::Gc<ScriptData> defining_script(const Multiname& m) {
        auto& slot = w.scripts_found[(reinterpret_cast<uintptr_t>(&m) >> 4) % PassScratch::SCRIPTS_FOUND];
        if (slot.pass == w.pass && slot.name == &m) return gc::Gc<ScriptData>::from_raw(slot.script);
        gc::Gc<DomainData> domain = act.outer.domain() ? act.outer.domain() : act.domain();
        auto found = domain ? Domain::get_defining_script(domain, m) : std::nullopt;
        gc::Gc<ScriptData> script = found ? found->second : gc::Gc<ScriptData>();
        slot = PassScratch::ScriptFound{&m, script.get(), w.pass};
        return script;
    }

    Result<void> find_script(size_t i, const Multiname& m) {
        gc::Gc<ScriptData> script = defining_script(m);
        if (!script) return push_any();
        rewrite_to(i, Op::with_script(OpKind::GetScriptGlobals, script));
        return push_class_not_null(script->globals ? script->globals.instance_class() : gc::Gc<ClassData>());
    }

    gc::Gc<ClassData> class_of_value(const Value& v) const {
        switch (v.kind()) {
            case Value::Kind::Bool: return core.boolean;
            case Value::Kind::Number:
            case Value::Kind::Integer: return core.number;
            case Value::Kind::String: return core.string;
            case Value::Kind::Object: return v.as_object().instance_class();
            default: return {};
        }
    }

    // -- property access and calls --

    // What an access through `obj` gives, of class `c`: unproven when the
    // object is, whose property at run time may be another class's.
    static OptValue through(const OptValue& obj, OptValue v) {
        v.unproven = v.unproven || obj.unproven;
        return v;
    }

    Result<void> get_property(size_t i, const Op& op) {
        const Multiname& m = op.multiname()->m;
        OptValue obj = VINDLE_TRY(pop());
        const Property* p = find_trait(obj, m);
        if (!p) return push_any();
        auto vt = obj.vtable();
        switch (p->kind()) {
            case Property::Kind::Slot:
            case Property::Kind::ConstSlot: {
                auto type = VINDLE_TRY(slot_class(vt, p->slot_id()));
                if (!obj.unproven) rewrite_to(i, Op::with_word(OpKind::GetSlot, p->slot_id()));
                return push(through(obj, OptValue::of_class(type)));
            }
            case Property::Kind::Virtual: {
                if (!p->get()) return push_any();
                Method getter = vt->get_method(*p->get()).method;
                auto type = VINDLE_TRY(return_type(getter));
                auto native = VINDLE_TRY(maybe_optimize_static_call(getter, obj, {}, true));
                if (!obj.unproven) rewrite_to(i, native ? *native : Op::call_method(true, 0, *p->get()));
                return push(through(obj, OptValue::of_class(type)));
            }
            case Property::Kind::Method: return push_any();
        }
        return push_any();
    }

    Result<void> set_property(size_t i, const Op& op, bool init) {
        const Multiname& m = op.multiname()->m;
        OptValue value = VINDLE_TRY(pop());
        VINDLE_TRY_VOID(pop_for_multiname(m));
        OptValue obj = VINDLE_TRY(pop());
        const Property* p = find_trait(obj, m);
        if (!p) return {};
        auto vt = obj.vtable();
        switch (p->kind()) {
            case Property::Kind::ConstSlot:
                if (!init) return {};
                [[fallthrough]];
            case Property::Kind::Slot:
                if (obj.unproven) {
                    VINDLE_TRY(slot_class(vt, p->slot_id()));
                    return {};
                }
                return slot_store(i, vt, p->slot_id(), value, true);
            case Property::Kind::Virtual: {
                if (!p->set()) return {};
                Method setter = vt->get_method(*p->set()).method;
                auto native =
                    VINDLE_TRY(maybe_optimize_static_call(setter, obj, std::span(&value, 1), false));
                if (!obj.unproven) rewrite_to(i, native ? *native : Op::call_method(false, 1, *p->set()));
                return {};
            }
            case Property::Kind::Method: return {};
        }
        return {};
    }

    Result<void> call_property(size_t i, const Op& op) {
        const Multiname& m = op.multiname()->m;
        bool push_result = op.kind() != OpKind::CallPropVoid;
        // (Read before anything is pushed.)
        auto args = VINDLE_TRY(popn(op.args()));
        VINDLE_TRY_VOID(pop_for_multiname(m));
        OptValue obj = VINDLE_TRY(pop());
        auto result = [&](gc::Gc<ClassData> c) -> Result<void> {
            if (!push_result) return {};
            return push(through(obj, OptValue::of_class(c)));
        };
        const Property* p = find_trait(obj, m);
        if (!p) return result({});
        auto vt = obj.vtable();
        if (p->kind() == Property::Kind::Method) {
            Method callee = vt->get_method(p->disp_id()).method;
            auto type = VINDLE_TRY(return_type(callee));
            auto native = VINDLE_TRY(maybe_optimize_static_call(callee, obj, args, push_result));
            if (!obj.unproven)
                rewrite_to(i, native ? *native : Op::call_method(push_result, op.args(), p->disp_id()));
            return result(type);
        }
        bool slot = p->kind() == Property::Kind::Slot || p->kind() == Property::Kind::ConstSlot;
        if (slot && op.args() == 1 && push_result && (obj.not_null || is_primitive4(obj.cls.get()))) {
            auto type = VINDLE_TRY(slot_class(vt, p->slot_id()));
            gc::Gc<ClassData> c = type ? type->i_class() : gc::Gc<ClassData>();
            if (c) {
                std::optional<Op> coerce;
                switch (builtin_kind(c.get())) {
                    case KIND_INT: coerce = Op::with_class(OpKind::CoerceISwapPop, c); break;
                    case KIND_UINT: coerce = Op::with_class(OpKind::CoerceUSwapPop, c); break;
                    case KIND_NUMBER: coerce = Op::with_class(OpKind::CoerceDSwapPop, c); break;
                    default:
                        if (!c->call_handler)
                            coerce = Op::with_class(OpKind::CoerceSwapPop, c);
                        else if (converts_to_string(*c, c->call_handler))
                            coerce = Op(OpKind::ConvertSSwapPop);
                        break;
                }
                if (coerce && !obj.unproven) {
                    rewrite_to(i, *coerce);
                    return push_class(c);
                }
            }
        }
        return result({});
    }

    Result<void> construct_prop(size_t i, const Op& op) {
        const Multiname& m = op.multiname()->m;
        VINDLE_TRY_VOID(pop_n(op.args()));
        VINDLE_TRY_VOID(pop_for_multiname(m));
        OptValue obj = VINDLE_TRY(pop());
        const Property* p = find_trait(obj, m);
        if (p && (p->kind() == Property::Kind::Slot || p->kind() == Property::Kind::ConstSlot)) {
            auto type = VINDLE_TRY(slot_class(obj.vtable(), p->slot_id()));
            if (type && type->i_class()) {
                // `new String(x)` makes no object: it is the string of `x`.
                if (op.args() == 1 && obj.not_null &&
                    converts_to_string(*type->i_class(), type->i_class()->native_constructor)) {
                    if (!obj.unproven) rewrite_to(i, Op(OpKind::ConvertSSwapPop));
                    return push(through(obj, OptValue::of_class_not_null(core.string)));
                }
                if (!obj.unproven) rewrite_to(i, Op::args_slot(op.args(), p->slot_id()));
                return push(through(obj, OptValue::of_class_not_null(type->i_class())));
            }
        }
        return push_any();
    }

    // getslot and setslot need a class whose layout is known.
    Result<gc::Gc<VTableData>> slot_vtable(const OptValue& obj, uint64_t slot) {
        auto vt = obj.vtable();
        if (!vt) return fail(make_error_1051(act));
        if (slot >= vt->slot_count())
            return fail(make_error_1026(act, static_cast<uint32_t>(slot + 1),
                                        static_cast<uint32_t>(vt->slot_count()), obj.cls.get()));
        return vt;
    }

    Result<gc::Gc<ClassData>> need_superclass() {
        if (!superclass) return fail(make_error_1035(act));
        return superclass;
    }

    // -- one op --

    [[gnu::always_inline]] Result<void> branch(size_t i, const Op& op) {
        OptValue c = VINDLE_TRY(pop());
        VINDLE_TRY_VOID(process_jump(op.target(), *s, i));
        bool truthy = c.known == OptValue::KNOWN_TRUE || c.known_truthy();
        bool falsy = c.known == OptValue::KNOWN_FALSE || c.is_null();
        bool taken = op.kind() == OpKind::IfTrue ? truthy : falsy;
        bool never = op.kind() == OpKind::IfTrue ? falsy : truthy;
        if (taken)
            rewrite_to(i, Op::with_word(OpKind::PopJump, op.target()));
        else if (never)
            rewrite_to(i, Op(OpKind::Pop));
        return {};
    }

    [[gnu::always_inline]] Result<void> jump(size_t i, const Op& op, bool& ends) {
        VINDLE_TRY_VOID(process_jump(op.target(), *s, i));
        ends = true;
        return {};
    }

    // The op list changes only once the walks are done (`apply_rewrites`).
    Result<void> run_op(size_t i, bool& ends) {
        const Op& op = in.ops[i];
        // (An optimizer's op, which the walk never makes, finds no case below.)
        if (!in.exceptions.empty()) VINDLE_TRY_VOID(exception_edges(op, i));

        auto replace = [&](Op o) { rewrite_to(i, o); };
        auto pop2_push = [&](gc::Gc<ClassData> c) -> Result<void> {
            VINDLE_TRY_VOID(pop_n(2));
            return push_class(c);
        };
        auto pop1_push = [&](gc::Gc<ClassData> c) -> Result<void> {
            VINDLE_TRY(pop());
            return push_class(c);
        };
        auto fits_int = [&](bool fits) -> Result<void> {
            VINDLE_TRY(pop());
            OptValue v = OptValue::of_class(core.int_);
            v.fits_int = fits;
            return push(v);
        };

        switch (op.kind()) {
            case OpKind::Bkpt:
            case OpKind::BkptLine:
            case OpKind::Debug:
            case OpKind::DebugFile:
            case OpKind::DebugLine:
            case OpKind::Dxns:
            case OpKind::Nop:
            case OpKind::Timestamp: return {};

            case OpKind::PushInt: {
                OptValue v = OptValue::of_class(core.int_);
                v.fits_int = true;
                v.fits_uint = op.i32() >= 0;
                return push(v);
            }
            case OpKind::PushUint: {
                OptValue v = OptValue::of_class(core.uint);
                v.fits_uint = true;
                v.fits_int = op.u32() <= 0x7FFFFFFFu;
                return push(v);
            }
            case OpKind::PushDouble: return push_class(core.number);
            case OpKind::PushTrue:
            case OpKind::PushFalse: {
                OptValue v = OptValue::of_class(core.boolean);
                v.known = op.kind() == OpKind::PushTrue ? OptValue::KNOWN_TRUE : OptValue::KNOWN_FALSE;
                return push(v);
            }
            case OpKind::PushNull: return push(OptValue::null_constant());
            case OpKind::PushUndefined: return push_class(core.void_);
            case OpKind::PushString: return push_class_not_null(core.string);
            case OpKind::PushNamespace: return push_class_not_null(core.namespace_);

            case OpKind::GetLocal: return push(s->locals[op.reg()]);
            case OpKind::SetLocal: s->locals[op.reg()] = VINDLE_TRY(pop()); return {};
            case OpKind::Kill: s->locals[op.reg()] = OptValue::of_class(core.void_); return {};
            case OpKind::IncLocal:
            case OpKind::DecLocal: s->locals[op.reg()] = OptValue::of_class(core.number); return {};
            case OpKind::IncLocalI:
            case OpKind::DecLocalI: s->locals[op.reg()] = OptValue::of_class(core.int_); return {};
            case OpKind::Dup: {
                OptValue v = VINDLE_TRY(pop());
                VINDLE_TRY_VOID(push(v));
                return push(v);
            }
            case OpKind::Swap: {
                OptValue a = VINDLE_TRY(pop());
                OptValue b = VINDLE_TRY(pop());
                VINDLE_TRY_VOID(push(a));
                return push(b);
            }
            case OpKind::Pop: VINDLE_TRY(pop()); return {};

            case OpKind::ConvertO: {
                OptValue v = VINDLE_TRY(pop());
                return push(v);
            }
            case OpKind::ConvertS:
            case OpKind::EscXAttr:
            case OpKind::EscXElem:
            case OpKind::TypeOf: VINDLE_TRY(pop()); return push_class_not_null(core.string);
            case OpKind::CoerceA:
            case OpKind::CheckFilter: VINDLE_TRY(pop()); return push_any();
            case OpKind::CoerceO: return pop1_push(core.object);
            case OpKind::CoerceS: {
                OptValue v = VINDLE_TRY(pop());
                if (v.is_null()) replace(Op());
                return push_class(core.string);
            }
            case OpKind::CoerceD: {
                OptValue v = VINDLE_TRY(pop());
                if (is_numeric(v.proven_class().get())) replace(Op());
                return push_class(core.number);
            }
            case OpKind::CoerceI: {
                OptValue v = VINDLE_TRY(pop());
                if (is_int(v.proven_class().get()) || v.fits_int) replace(Op());
                return push_class(core.int_);
            }
            case OpKind::CoerceU: {
                OptValue v = VINDLE_TRY(pop());
                if (builtin_kind(v.proven_class().get()) == KIND_UINT || v.fits_uint) replace(Op());
                return push_class(core.uint);
            }
            case OpKind::CoerceB: {
                OptValue v = VINDLE_TRY(pop());
                if (builtin_kind(v.proven_class().get()) == KIND_BOOLEAN) replace(Op());
                OptValue r = OptValue::of_class(core.boolean);
                if (v.known == OptValue::KNOWN_TRUE || v.known_truthy())
                    r.known = OptValue::KNOWN_TRUE;
                else if (v.known == OptValue::KNOWN_FALSE || v.is_null())
                    r.known = OptValue::KNOWN_FALSE;
                return push(r);
            }
            case OpKind::Coerce: {
                gc::Gc<ClassData> c = op.class_();
                OptValue v = VINDLE_TRY(pop());
                bool nullable = builtin_kind(c.get()) >= KIND_OBJECT;
                if (v.is_null()) {
                    if (nullable) {
                        replace(Op());
                        return push(v);
                    }
                    return push_class(c);
                }
                OptValue r = OptValue::of_class(c);
                if (v.cls == c && !v.unproven) {
                    replace(Op());
                    r.not_null = v.not_null;
                }
                return push(r);
            }
            case OpKind::AsType: {
                gc::Gc<ClassData> c = op.class_();
                OptValue v = VINDLE_TRY(pop());
                if (v.is_null()) {
                    replace(Op());
                    return push(v);
                }
                if (v.cls && v.cls == c && !v.unproven) return push(v);
                return push_class(builtin_kind(c.get()) < KIND_OBJECT ? gc::Gc<ClassData>() : c);
            }
            case OpKind::AsTypeLate: {
                OptValue c = VINDLE_TRY(pop());
                VINDLE_TRY(pop());
                gc::Gc<ClassData> i = c.cls ? c.cls->i_class() : gc::Gc<ClassData>();
                if (i && builtin_kind(i.get()) >= KIND_OBJECT) return push_class(i);
                return push_any();
            }

            case OpKind::Add:
            case OpKind::Subtract: {
                OptValue r = VINDLE_TRY(pop());
                OptValue l = VINDLE_TRY(pop());
                if (record && is_int(l.proven_class().get()) && is_int(r.proven_class().get())) {
                    Op o = op;
                    o.set_both_int(true);
                    rewrite_to(i, o);
                }
                if (op.kind() == OpKind::Subtract) return push_class(core.number);
                if (is_numeric(l.proven_class().get()) && is_numeric(r.proven_class().get()))
                    return push_class(core.number);
                if (is_known_string(l) || is_known_string(r)) return push_class_not_null(core.string);
                return push_any();
            }
            case OpKind::Multiply:
            case OpKind::Modulo:
            case OpKind::Divide:
            case OpKind::HasNext: return pop2_push(core.number);
            case OpKind::Increment:
            case OpKind::Decrement:
            case OpKind::Negate:
            case OpKind::Lf32:
            case OpKind::Lf64: return pop1_push(core.number);
            case OpKind::AddI:
            case OpKind::SubtractI:
            case OpKind::MultiplyI:
            case OpKind::LShift:
            case OpKind::RShift:
            case OpKind::BitAnd:
            case OpKind::BitOr:
            case OpKind::BitXor: return pop2_push(core.int_);
            case OpKind::IncrementI:
            case OpKind::DecrementI:
            case OpKind::NegateI:
            case OpKind::BitNot:
            case OpKind::Li32: return pop1_push(core.int_);
            case OpKind::Li8:
            case OpKind::Li16:
            case OpKind::Sxi1:
            case OpKind::Sxi8:
            case OpKind::Sxi16: return fits_int(true);
            case OpKind::URShift: return pop2_push(core.uint);
            case OpKind::Sf32:
            case OpKind::Sf64:
            case OpKind::Si8:
            case OpKind::Si16:
            case OpKind::Si32: return pop_n(2);

            case OpKind::Equals:
            case OpKind::StrictEquals:
            case OpKind::LessThan:
            case OpKind::LessEquals:
            case OpKind::GreaterThan:
            case OpKind::GreaterEquals: {
                OptValue r = VINDLE_TRY(pop());
                OptValue l = VINDLE_TRY(pop());
                if (is_numeric(l.proven_class().get()) && is_numeric(r.proven_class().get()))
                    replace(
                        Op::compare(comparison_of(op.kind()), is_int(l.cls.get()) && is_int(r.cls.get())));
                return push_class(core.boolean);
            }
            case OpKind::CompareNumbers:
            case OpKind::In:
            case OpKind::InstanceOf:
            case OpKind::IsTypeLate: return pop2_push(core.boolean);
            case OpKind::IsType:
            case OpKind::Not: return pop1_push(core.boolean);
            case OpKind::DeleteProperty:
                VINDLE_TRY_VOID(pop_for_multiname(op.multiname()->m));
                VINDLE_TRY(pop());
                return push_class(core.boolean);
            case OpKind::NextName:
            case OpKind::NextValue: VINDLE_TRY_VOID(pop_n(2)); return push_any();
            case OpKind::HasNext2:
                VINDLE_TRY_VOID(push_class(core.boolean));
                s->locals[op.reg()] = OptValue::any();
                s->locals[op.word()] = OptValue::of_class(core.number);
                return {};
            case OpKind::DxnsLate: VINDLE_TRY(pop()); return {};

            case OpKind::PushScope:
            case OpKind::PushWith: {
                OptValue v = VINDLE_TRY(pop());
                if (s->scope.size() >= s->scope_limit) return fail(no_args(act, 1017));
                bool with = op.kind() == OpKind::PushWith;
                s->scope.push_back(ScopeValue{v, with});
                if (!with && record && (v.not_null || is_primitive4(v.cls.get()))) {
                    Op o = op;
                    o.set_not_null(true);
                    rewrite_to(i, o);
                    in.not_null_scope_push = true;
                }
                return {};
            }
            case OpKind::PopScope:
                if (s->scope.empty()) return fail(no_args(act, 1018));
                s->scope.pop_back();
                return {};
            case OpKind::GetScopeObject: {
                if (op.word() >= s->scope.size())
                    return fail(make_error_1019(act, static_cast<uint32_t>(op.word())));
                OptValue v = s->scope[op.word()].value;
                if (v.known == OptValue::KNOWN_RECEIVER && !in.register0_written)
                    replace(Op::with_n(OpKind::GetLocal, 0));
                return push(v);
            }
            case OpKind::GetOuterScope: {
                if (op.word() < act.outer.len())
                    return push_class(class_of_value(act.outer.at(op.word()).value));
                return push_any();
            }
            case OpKind::SetGlobalSlot:
                if (in.outer_scope_depth == 0 && s->scope.empty()) return fail(make_error_1019(act, 0));
                VINDLE_TRY(pop());
                return {};

            case OpKind::FindProperty:
            case OpKind::FindPropStrict: return find_property(i, op.multiname());
            case OpKind::FindDef: return find_script(i, op.multiname()->m);
            case OpKind::GetProperty: return get_property(i, op);
            case OpKind::GetPropertyRuntimeName: {
                OptValue name = VINDLE_TRY(pop());
                OptValue obj = VINDLE_TRY(pop());
                // An element of a typed vector read by number. Element types
                // above Number are left unknown.
                gc::Gc<ClassData> c = obj.cls;
                if (c && c->has_param && c->param && is_numeric(name.cls.get()) &&
                    op.multiname()->m.valid_dynamic_name() && builtin_kind(c->param.get()) <= KIND_NUMBER)
                    return push_class(c->param);
                return push_any();
            }
            case OpKind::GetPropertySlow:
            case OpKind::GetDescendants:
                VINDLE_TRY_VOID(pop_for_multiname(op.multiname()->m));
                VINDLE_TRY(pop());
                return push_any();
            case OpKind::SetProperty: return set_property(i, op, false);
            case OpKind::InitProperty: return set_property(i, op, true);
            case OpKind::SetPropertyRuntimeName:
            case OpKind::SetPropertySlow:
                VINDLE_TRY(pop());
                VINDLE_TRY_VOID(pop_for_multiname(op.multiname()->m));
                VINDLE_TRY(pop());
                return {};
            case OpKind::GetSlot: {
                OptValue obj = VINDLE_TRY(pop());
                auto vt = VINDLE_TRY(slot_vtable(obj, op.word()));
                auto type = VINDLE_TRY(slot_class(vt, static_cast<uint32_t>(op.word())));
                return push_class(type);
            }
            case OpKind::SetSlot: {
                OptValue value = VINDLE_TRY(pop());
                OptValue obj = VINDLE_TRY(pop());
                auto vt = VINDLE_TRY(slot_vtable(obj, op.word()));
                return slot_store(i, vt, static_cast<uint32_t>(op.word()), value, false);
            }
            case OpKind::GetSuper: {
                auto super = VINDLE_TRY(need_superclass());
                const Multiname& m = op.multiname()->m;
                VINDLE_TRY_VOID(pop_for_multiname(m));
                VINDLE_TRY(pop());
                const Property* p = find_trait(OptValue::of_class(super), m);
                if (p && p->kind() == Property::Kind::Virtual && p->get())
                    return push_class(VINDLE_TRY(return_type(super->vtable->get_method(*p->get()).method)));
                if (p && (p->kind() == Property::Kind::Slot || p->kind() == Property::Kind::ConstSlot))
                    return push_class(VINDLE_TRY(slot_class(super->vtable, p->slot_id())));
                return push_any();
            }
            case OpKind::SetSuper:
                VINDLE_TRY(need_superclass());
                VINDLE_TRY(pop());
                VINDLE_TRY_VOID(pop_for_multiname(op.multiname()->m));
                VINDLE_TRY(pop());
                return {};
            case OpKind::CallSuper: {
                auto super = VINDLE_TRY(need_superclass());
                const Multiname& m = op.multiname()->m;
                VINDLE_TRY_VOID(pop_n(op.args()));
                VINDLE_TRY_VOID(pop_for_multiname(m));
                VINDLE_TRY(pop());
                const Property* p = find_trait(OptValue::of_class(super), m);
                if (p && p->kind() == Property::Kind::Method)
                    return push_class(
                        VINDLE_TRY(return_type(super->vtable->get_method(p->disp_id()).method)));
                return push_any();
            }
            case OpKind::ConstructSuper: {
                auto super = VINDLE_TRY(need_superclass());
                VINDLE_TRY_VOID(pop_n(op.args()));
                OptValue obj = VINDLE_TRY(pop());
                if (op.args() == 0 && super == core.object && (obj.not_null || is_primitive4(obj.cls.get())))
                    replace(Op(OpKind::Pop));
                return {};
            }
            case OpKind::Call: VINDLE_TRY_VOID(pop_n(op.args() + 2)); return push_any();
            case OpKind::ApplyType: VINDLE_TRY_VOID(pop_n(op.args() + 1)); return push_any();
            case OpKind::Construct: {
                VINDLE_TRY_VOID(pop_n(op.args()));
                OptValue ctor = VINDLE_TRY(pop());
                if (ctor.cls && ctor.cls->i_class()) return push_class_not_null(ctor.cls->i_class());
                return push_any();
            }
            case OpKind::ConstructProp: return construct_prop(i, op);
            case OpKind::CallProperty:
            case OpKind::CallPropLex:
            case OpKind::CallPropVoid: return call_property(i, op);
            case OpKind::CallStatic: {
                Method m(op.method());
                if (!m->bound || !m->bound_class) return fail(make_error_1107(act));
                VINDLE_TRY_VOID(pop_n(op.args() + 1));
                return push_class(VINDLE_TRY(return_type(m)));
            }

            case OpKind::NewObject:
                VINDLE_TRY_VOID(pop_n(uint64_t{op.args()} * 2));
                return push_class_not_null(core.object);
            case OpKind::NewArray: VINDLE_TRY_VOID(pop_n(op.args())); return push_class_not_null(core.array);
            case OpKind::NewFunction: {
                Method m(op.method());
                if (m->bound && m->bound_class) return fail(make_error_1107(act));
                if (!m->bound) {
                    // A function literal is bound to no class.
                    act.gc().write_barrier(m.data());
                    m->bound = true;
                }
                return push_class_not_null(core.function);
            }
            case OpKind::NewClass: {
                gc::Gc<ClassData> c = op.class_();
                if (!c->is_i_class()) fatal("NewClass of a class that is not an instance class");
                VINDLE_TRY(pop());
                return push_class_not_null(c->c_class());
            }
            case OpKind::NewActivation: return push_class_not_null(op.class_());
            case OpKind::NewCatch: {
                if (op.word() >= in.exceptions.size()) return fail(make_error_1107(act));
                auto c = in.exceptions[op.word()].catch_class;
                return push_class_not_null(c ? c : core.object);
            }

            case OpKind::IfTrue:
            case OpKind::IfFalse: return branch(i, op);
            case OpKind::Jump: return jump(i, op, ends);
            case OpKind::LookupSwitch: {
                OptValue index = VINDLE_TRY(pop());
                if (!is_int(index.cls.get())) return fail(make_error_1058(act, "int"));
                VINDLE_TRY_VOID(switch_jumps(*op.lookup_switch(), *s, i));
                ends = true;
                return {};
            }
            case OpKind::ReturnValue: {
                OptValue v = VINDLE_TRY(pop());
                if (op.class_() && v.matches_type(op.class_().get()))
                    replace(Op::with_class(OpKind::ReturnValue, gc::Gc<ClassData>()));
                ends = true;
                return {};
            }
            case OpKind::ReturnVoid: ends = true; return {};
            case OpKind::Throw:
                VINDLE_TRY(pop());
                ends = true;
                return {};

            default: fatal("An optimizer's op in the verifier's output");
        }
    }

    // The kinds `simple_case` has a case for (the others are not compiled
    // into it: a kind left out here is only taken through `run_op`).
    static constexpr bool has_simple_case(OpKind k) {
        switch (k) {
            case OpKind::Bkpt:
            case OpKind::BkptLine:
            case OpKind::Debug:
            case OpKind::DebugFile:
            case OpKind::DebugLine:
            case OpKind::Dxns:
            case OpKind::Nop:
            case OpKind::Timestamp:
            case OpKind::GetLocal:
            case OpKind::Pop:
            case OpKind::SetLocal:
            case OpKind::Kill:
            case OpKind::IncLocal:
            case OpKind::DecLocal:
            case OpKind::IncLocalI:
            case OpKind::DecLocalI:
            case OpKind::PushInt:
            case OpKind::PushDouble:
            case OpKind::PushTrue:
            case OpKind::PushFalse:
            case OpKind::PushNull:
            case OpKind::PushUndefined:
            case OpKind::PushString:
            case OpKind::Dup:
            case OpKind::Swap:
            case OpKind::ConvertO:
            case OpKind::CoerceA:
            case OpKind::CheckFilter:
            case OpKind::ConvertS:
            case OpKind::EscXAttr:
            case OpKind::EscXElem:
            case OpKind::TypeOf:
            case OpKind::ReturnVoid:
            case OpKind::ReturnValue:
            case OpKind::CoerceI:
            case OpKind::AddI:
            case OpKind::SubtractI:
            case OpKind::MultiplyI:
            case OpKind::LShift:
            case OpKind::RShift:
            case OpKind::BitAnd:
            case OpKind::BitOr:
            case OpKind::BitXor:
            case OpKind::URShift:
            case OpKind::Multiply:
            case OpKind::Modulo:
            case OpKind::Divide:
            case OpKind::IncrementI:
            case OpKind::DecrementI:
            case OpKind::NegateI:
            case OpKind::BitNot:
            case OpKind::Increment:
            case OpKind::Decrement:
            case OpKind::Negate:
            case OpKind::Not:
            case OpKind::PushScope:
            case OpKind::PushWith:
            case OpKind::PopScope:
            case OpKind::PushUint:
            case OpKind::PushNamespace:
            case OpKind::GetScopeObject:
            case OpKind::GetOuterScope:
            case OpKind::CoerceO:
            case OpKind::CoerceS:
            case OpKind::CoerceD:
            case OpKind::CoerceU:
            case OpKind::CoerceB:
            case OpKind::Coerce:
            case OpKind::AsType:
            case OpKind::IsType:
            case OpKind::GetProperty:
            case OpKind::CallProperty:
            case OpKind::CallPropLex:
            case OpKind::CallPropVoid:
            case OpKind::Add:
            case OpKind::Subtract:
            case OpKind::Equals:
            case OpKind::StrictEquals:
            case OpKind::LessThan:
            case OpKind::LessEquals:
            case OpKind::GreaterThan:
            case OpKind::GreaterEquals:
            case OpKind::NewObject:
            case OpKind::NewArray: return true;
            default: return false;
        }
    }

    // What `run_op` does for an op of kind `K` that touches only the stack and
    // registers of `state` (the working state), where it cannot fail; false
    // leaves the op to `run_op` (its errors included), as for every kind
    // without a case here.
    template <OpKind K>
    [[gnu::always_inline]] bool simple_case(AbstractState& state, size_t i, const Op& op, bool& ends) {
        if constexpr (!has_simple_case(K)) {
            return false;
        } else {
            return simple_case_steps<K>(state, i, op, ends);
        }
    }

    template <OpKind K>
    [[gnu::always_inline]] bool simple_case_steps(AbstractState& state, size_t i, const Op& op, bool& ends) {
        auto& stack = state.stack;
        const size_t depth = stack.size();
        const bool room = depth < state.stack_limit;
        switch (K) {
            case OpKind::Bkpt:
            case OpKind::BkptLine:
            case OpKind::Debug:
            case OpKind::DebugFile:
            case OpKind::DebugLine:
            case OpKind::Dxns:
            case OpKind::Nop:
            case OpKind::Timestamp: return true;
            case OpKind::GetLocal:
                if (!room) return false;
                stack.push_back(state.locals[op.reg()]);
                return true;
            case OpKind::Pop:
                if (depth == 0) return false;
                stack.pop_back();
                return true;
            case OpKind::SetLocal:
                if (depth == 0) return false;
                state.locals[op.reg()] = stack.back();
                stack.pop_back();
                return true;
            case OpKind::Kill: state.locals[op.reg()] = OptValue::of_class(core.void_); return true;
            case OpKind::IncLocal:
            case OpKind::DecLocal: state.locals[op.reg()] = OptValue::of_class(core.number); return true;
            case OpKind::IncLocalI:
            case OpKind::DecLocalI: state.locals[op.reg()] = OptValue::of_class(core.int_); return true;
            case OpKind::PushInt: {
                if (!room) return false;
                OptValue v = OptValue::of_class(core.int_);
                v.fits_int = true;
                v.fits_uint = op.i32() >= 0;
                stack.push_back(v);
                return true;
            }
            case OpKind::PushDouble:
                if (!room) return false;
                stack.push_back(OptValue::of_class(core.number));
                return true;
            case OpKind::PushTrue:
            case OpKind::PushFalse: {
                if (!room) return false;
                OptValue v = OptValue::of_class(core.boolean);
                v.known = op.kind() == OpKind::PushTrue ? OptValue::KNOWN_TRUE : OptValue::KNOWN_FALSE;
                stack.push_back(v);
                return true;
            }
            case OpKind::PushNull:
                if (!room) return false;
                stack.push_back(OptValue::null_constant());
                return true;
            case OpKind::PushUndefined:
                if (!room) return false;
                stack.push_back(OptValue::of_class(core.void_));
                return true;
            case OpKind::PushString:
                if (!room) return false;
                stack.push_back(OptValue::of_class_not_null(core.string));
                return true;
            case OpKind::Dup:
                if (depth == 0 || !room) return false;
                stack.push_back(stack.back());
                return true;
            case OpKind::Swap:
                if (depth < 2) return false;
                std::swap(stack[depth - 1], stack[depth - 2]);
                return true;
            case OpKind::ConvertO: return depth != 0;
            case OpKind::CoerceA:
            case OpKind::CheckFilter:
                if (depth == 0) return false;
                stack.back() = OptValue::any();
                return true;
            case OpKind::ConvertS:
            case OpKind::EscXAttr:
            case OpKind::EscXElem:
            case OpKind::TypeOf:
                if (depth == 0) return false;
                stack.back() = OptValue::of_class_not_null(core.string);
                return true;
            case OpKind::ReturnVoid: ends = true; return true;
            case OpKind::ReturnValue: {
                if (depth == 0) return false;
                OptValue v = stack.back();
                stack.pop_back();
                if (op.class_() && v.matches_type(op.class_().get()))
                    rewrite_to(i, Op::with_class(OpKind::ReturnValue, gc::Gc<ClassData>()));
                ends = true;
                return true;
            }
            case OpKind::CoerceI: {
                if (depth == 0) return false;
                OptValue& v = stack.back();
                if (is_int(v.proven_class().get()) || v.fits_int) rewrite_to(i, Op());
                v = OptValue::of_class(core.int_);
                return true;
            }
            case OpKind::AddI:
            case OpKind::SubtractI:
            case OpKind::MultiplyI:
            case OpKind::LShift:
            case OpKind::RShift:
            case OpKind::BitAnd:
            case OpKind::BitOr:
            case OpKind::BitXor:
                if (depth < 2) return false;
                stack.pop_back();
                stack.back() = OptValue::of_class(core.int_);
                return true;
            case OpKind::URShift:
                if (depth < 2) return false;
                stack.pop_back();
                stack.back() = OptValue::of_class(core.uint);
                return true;
            case OpKind::Multiply:
            case OpKind::Modulo:
            case OpKind::Divide:
                if (depth < 2) return false;
                stack.pop_back();
                stack.back() = OptValue::of_class(core.number);
                return true;
            case OpKind::IncrementI:
            case OpKind::DecrementI:
            case OpKind::NegateI:
            case OpKind::BitNot:
                if (depth == 0) return false;
                stack.back() = OptValue::of_class(core.int_);
                return true;
            case OpKind::Increment:
            case OpKind::Decrement:
            case OpKind::Negate:
                if (depth == 0) return false;
                stack.back() = OptValue::of_class(core.number);
                return true;
            case OpKind::Not:
                if (depth == 0) return false;
                stack.back() = OptValue::of_class(core.boolean);
                return true;
            case OpKind::PushScope:
            case OpKind::PushWith: {
                if (depth == 0 || state.scope.size() >= state.scope_limit) return false;
                OptValue v = stack.back();
                stack.pop_back();
                bool with = op.kind() == OpKind::PushWith;
                state.scope.push_back(ScopeValue{v, with});
                if (!with && record && (v.not_null || is_primitive4(v.cls.get()))) {
                    Op o = op;
                    o.set_not_null(true);
                    rewrite_to(i, o);
                    in.not_null_scope_push = true;
                }
                return true;
            }
            case OpKind::PopScope:
                if (state.scope.empty()) return false;
                state.scope.pop_back();
                return true;
            case OpKind::PushUint: {
                if (!room) return false;
                OptValue v = OptValue::of_class(core.uint);
                v.fits_uint = true;
                v.fits_int = op.u32() <= 0x7FFFFFFFu;
                stack.push_back(v);
                return true;
            }
            case OpKind::PushNamespace:
                if (!room) return false;
                stack.push_back(OptValue::of_class_not_null(core.namespace_));
                return true;
            case OpKind::GetScopeObject: {
                if (!room || op.word() >= state.scope.size()) return false;
                OptValue v = state.scope[op.word()].value;
                if (v.known == OptValue::KNOWN_RECEIVER && !in.register0_written)
                    rewrite_to(i, Op::with_n(OpKind::GetLocal, 0));
                stack.push_back(v);
                return true;
            }
            case OpKind::GetOuterScope:
                if (!room) return false;
                stack.push_back(op.word() < act.outer.len()
                                    ? OptValue::of_class(class_of_value(act.outer.at(op.word()).value))
                                    : OptValue::any());
                return true;
            case OpKind::CoerceO:
                if (depth == 0) return false;
                stack.back() = OptValue::of_class(core.object);
                return true;
            case OpKind::CoerceS: {
                if (depth == 0) return false;
                OptValue& v = stack.back();
                if (v.is_null()) rewrite_to(i, Op());
                v = OptValue::of_class(core.string);
                return true;
            }
            case OpKind::CoerceD: {
                if (depth == 0) return false;
                OptValue& v = stack.back();
                if (is_numeric(v.proven_class().get())) rewrite_to(i, Op());
                v = OptValue::of_class(core.number);
                return true;
            }
            case OpKind::CoerceU: {
                if (depth == 0) return false;
                OptValue& v = stack.back();
                if (builtin_kind(v.proven_class().get()) == KIND_UINT || v.fits_uint) rewrite_to(i, Op());
                v = OptValue::of_class(core.uint);
                return true;
            }
            case OpKind::CoerceB: {
                if (depth == 0) return false;
                OptValue& v = stack.back();
                if (builtin_kind(v.proven_class().get()) == KIND_BOOLEAN) rewrite_to(i, Op());
                OptValue r = OptValue::of_class(core.boolean);
                if (v.known == OptValue::KNOWN_TRUE || v.known_truthy())
                    r.known = OptValue::KNOWN_TRUE;
                else if (v.known == OptValue::KNOWN_FALSE || v.is_null())
                    r.known = OptValue::KNOWN_FALSE;
                v = r;
                return true;
            }
            case OpKind::Coerce: {
                if (depth == 0) return false;
                gc::Gc<ClassData> c = op.class_();
                OptValue& v = stack.back();
                if (v.is_null()) {
                    // A null stays as it is where the type takes null.
                    if (builtin_kind(c.get()) >= KIND_OBJECT)
                        rewrite_to(i, Op());
                    else
                        v = OptValue::of_class(c);
                    return true;
                }
                OptValue r = OptValue::of_class(c);
                if (v.cls == c && !v.unproven) {
                    rewrite_to(i, Op());
                    r.not_null = v.not_null;
                }
                v = r;
                return true;
            }
            case OpKind::AsType: {
                if (depth == 0) return false;
                gc::Gc<ClassData> c = op.class_();
                OptValue& v = stack.back();
                if (v.is_null()) {
                    rewrite_to(i, Op());
                    return true;
                }
                if (v.cls && v.cls == c && !v.unproven) return true;
                v = OptValue::of_class(builtin_kind(c.get()) < KIND_OBJECT ? gc::Gc<ClassData>() : c);
                return true;
            }
            case OpKind::IsType:
                if (depth == 0) return false;
                stack.back() = OptValue::of_class(core.boolean);
                return true;
            case OpKind::GetProperty:
                // A value of no known class has no trait to find: what
                // `get_property` gives it, less the call. (Its name is of
                // compile time: the walk makes other kinds of the others.)
                if (depth == 0 || stack.back().cls) return false;
                stack.back() = OptValue::any();
                return true;
            case OpKind::CallProperty:
            case OpKind::CallPropLex:
            case OpKind::CallPropVoid: {
                // The same for a call: its arguments and the object go, and
                // a result of no known class comes, unproven where the
                // object is (what `call_property` gives).
                const size_t args = op.args();
                if (depth <= args) return false;
                const OptValue& obj = stack[depth - args - 1];
                if (obj.cls || op.multiname()->m.has_lazy_component()) return false;
                OptValue result = OptValue::any();
                result.unproven = obj.unproven;
                stack.resize(depth - args - 1);
                if (op.kind() != OpKind::CallPropVoid) stack.push_back(result);
                return true;
            }
            case OpKind::Add:
            case OpKind::Subtract: {
                if (depth < 2) return false;
                const OptValue r = stack.back();
                stack.pop_back();
                OptValue& l = stack.back();
                if (record && is_int(l.proven_class().get()) && is_int(r.proven_class().get())) {
                    Op o = op;
                    o.set_both_int(true);
                    rewrite_to(i, o);
                }
                if (op.kind() == OpKind::Subtract ||
                    (is_numeric(l.proven_class().get()) && is_numeric(r.proven_class().get())))
                    l = OptValue::of_class(core.number);
                else if (is_known_string(l) || is_known_string(r))
                    l = OptValue::of_class_not_null(core.string);
                else
                    l = OptValue::any();
                return true;
            }
            case OpKind::Equals:
            case OpKind::StrictEquals:
            case OpKind::LessThan:
            case OpKind::LessEquals:
            case OpKind::GreaterThan:
            case OpKind::GreaterEquals: {
                if (depth < 2) return false;
                const OptValue r = stack.back();
                stack.pop_back();
                OptValue& l = stack.back();
                if (is_numeric(l.proven_class().get()) && is_numeric(r.proven_class().get()))
                    rewrite_to(
                        i, Op::compare(comparison_of(op.kind()), is_int(l.cls.get()) && is_int(r.cls.get())));
                l = OptValue::of_class(core.boolean);
                return true;
            }
            case OpKind::NewObject:
            case OpKind::NewArray: {
                const uint64_t n = op.kind() == OpKind::NewObject ? uint64_t{op.args()} * 2 : op.args();
                if (n > depth || (n == 0 && !room)) return false;
                stack.resize(depth - n);
                stack.push_back(
                    OptValue::of_class_not_null(op.kind() == OpKind::NewObject ? core.object : core.array));
                return true;
            }
            default: return false;
        }
    }

    // A string for certain: what makes an `Add` a concatenation.
    static bool is_known_string(const OptValue& v) {
        return v.not_null && v.proven_class() && builtin_kind(v.cls.get()) == 6;
    }

    // The stack and scope depths after an op are those the op table gives it.
    // (`e` is the op's entry of `EFFECTS`, `state` the working state.)
    void check_effect(const Op& op, const Effect& e, const AbstractState& state, size_t stack_before,
                      size_t scope_before) const {
        if (static_cast<ptrdiff_t>(state.scope.size()) != static_cast<ptrdiff_t>(scope_before) + e.scope)
            [[unlikely]]
            fatal("The typed pass disagrees with the op table");
        if (!e.counted) {
            if (static_cast<ptrdiff_t>(state.stack.size()) != static_cast<ptrdiff_t>(stack_before) + e.stack)
                [[unlikely]]
                fatal("The typed pass disagrees with the op table");
            return;
        }
        check_counted_effect(op, stack_before);
    }

    void check_counted_effect(const Op& op, size_t stack_before) const {
        const OpInfo& info = op.info();
        size_t pops = info.pops;
        auto runtime_parts = [&] {
            const Multiname& m = op.multiname()->m;
            return size_t{m.has_lazy_name()} + size_t{m.has_lazy_ns()};
        };
        switch (info.pops_more) {
            case PopsMore::None: break;
            case PopsMore::Args: pops += op.args(); break;
            case PopsMore::Pairs: pops += size_t{op.args()} * 2; break;
            case PopsMore::Multiname: pops += runtime_parts(); break;
            case PopsMore::ArgsMultiname: pops += op.args() + runtime_parts(); break;
        }
        size_t pushes = info.pushes == PUSH_RESULT ? (op.push_result() ? 1 : 0) : size_t(info.pushes);
        if (s->stack.size() + pops != stack_before + pushes)
            fatal("The typed pass disagrees with the op table");
    }

    // Walks a block from `entry` (copied first: the walk may merge into the
    // block's own entry state).
    // (`again`: the block was walked before, and its ops' notes are dropped
    // first. A first walk finds them empty: every note names an op of the
    // block walked, and the ops that end a walk early end their block.)
    [[gnu::always_inline]] Result<void> abstract_interpret_ops(const Block& block, const AbstractState& entry,
                                                               bool again) {
        work.locals = entry.locals;
        work.stack = entry.stack;
        work.stack_limit = entry.stack_limit;
        work.scope = entry.scope;
        work.scope_limit = entry.scope_limit;
        return walk_work(block, again);
    }

    // Walks a block from the working state as it stands.
    [[gnu::always_inline]] Result<void> walk_work(const Block& block, bool again) {
        AbstractState& state = work;
        s = &state;
        bool ends = false;
        const size_t end = block.first + block.length;
        if (record && again)
            std::fill(noted.begin() + block.first, noted.begin() + end, TypedPassMark::Clear);
        // One loop for each pair of what holds for the whole method.
        const bool handlers = !in.exceptions.empty();
        Result<void> walked = handlers ? (in.check_effects ? walk_ops<true, true>(block.first, end, ends)
                                                           : walk_ops<true, false>(block.first, end, ends))
                              : in.check_effects ? walk_ops<false, true>(block.first, end, ends)
                                                 : walk_ops<false, false>(block.first, end, ends);
        VINDLE_TRY_VOID(std::move(walked));
        if (!ends) VINDLE_TRY_VOID(process_jump<true>(end, state, end));
        s = nullptr;
        return {};
    }

    // The ops from `first` to `end` over the working state; `ends` is set
    // when the last of them ends the walk (only the last op of a block can:
    // blocks are cut after each op that never falls through). With `HANDLERS`
    // only the ops that cannot throw or that no handler's range covers are
    // taken inline (the others may need their handler edges); with `CHECK`
    // the depths after each op are held against the op table, and no op is
    // taken inline.
    template <bool HANDLERS, bool CHECK>
    Result<void> walk_ops(size_t first, size_t end, bool& ends) {
        if constexpr (!CHECK) {
            return walk_in_line<HANDLERS>(first, end, ends);
        } else {
            // The walk never moves the ops, nor points `s` anywhere else.
            const AbstractState& state = *s;
            for (size_t i = first; i < end; ++i) {
                const Op& op = in.ops[i];
                const size_t stack = state.stack.size();
                const size_t scope = state.scope.size();
                VINDLE_TRY_VOID(run_op(i, ends));
                check_effect(op, EFFECTS[static_cast<size_t>(op.kind())], state, stack, scope);
                // An op that ends the walk ends its block.
                if (ends && i + 1 != end) fatal("An op that ends a block inside one");
            }
            return {};
        }
    }

    // Whether op `i`, of kind `K`, is taken in line: it needs no handler's
    // edges, for it cannot throw or no handler covers it.
    template <OpKind K, bool HANDLERS>
    [[gnu::always_inline]] static bool in_line(const uint8_t* covered, size_t i) {
        if constexpr (!HANDLERS || EFFECTS[static_cast<size_t>(K)].never_throws)
            return true;
        else
            return !covered[i];
    }

    // The usual kinds that need a look-up or a jump, which go to their own
    // steps at once where they are taken in line (as `run_op` would take
    // them, less its way in).
    template <OpKind K>
    static constexpr bool STEPPED =
        K == OpKind::GetProperty || K == OpKind::FindProperty || K == OpKind::FindPropStrict ||
        K == OpKind::CallProperty || K == OpKind::CallPropLex || K == OpKind::CallPropVoid ||
        K == OpKind::SetProperty || K == OpKind::InitProperty || K == OpKind::ConstructProp ||
        K == OpKind::IfTrue || K == OpKind::IfFalse || K == OpKind::Jump;

    template <OpKind K>
    [[gnu::always_inline]] Result<void> stepped(size_t i, const Op& op, bool& ends) {
        if constexpr (K == OpKind::GetProperty)
            return get_property(i, op);
        else if constexpr (K == OpKind::FindProperty || K == OpKind::FindPropStrict)
            return find_property(i, op.multiname());
        else if constexpr (K == OpKind::CallProperty || K == OpKind::CallPropLex || K == OpKind::CallPropVoid)
            return call_property(i, op);
        else if constexpr (K == OpKind::SetProperty || K == OpKind::InitProperty)
            return set_property(i, op, K == OpKind::InitProperty);
        else if constexpr (K == OpKind::ConstructProp)
            return construct_prop(i, op);
        else if constexpr (K == OpKind::IfTrue || K == OpKind::IfFalse)
            return branch(i, op);
        else
            return jump(i, op, ends);
    }

    // The walk of `walk_ops` that takes ops in line. Each op goes straight
    // from the one before it to the steps of its kind, through a table of
    // one label for each kind (`simple_case` and `stepped` of that kind, in
    // line); the others, and the ones not taken in line, go to `run_op`.
    // (The steps leave nothing alive across the jumps.)
    template <bool HANDLERS>
    Result<void> walk_in_line(size_t first, size_t end, bool& ends) {
        static void* const labels[] = {
#define VINDLE_TYPED_WALK_LABEL(kind, ...) &&typed_walk_##kind,
            VINDLE_AVM2_OP_KINDS(VINDLE_TYPED_WALK_LABEL)
#undef VINDLE_TYPED_WALK_LABEL
        };
        static_assert(std::size(labels) == OP_KIND_COUNT);
        // The walk never moves the ops, nor points `s` anywhere else.
        const Op* const ops = in.ops.data();
        [[maybe_unused]] const uint8_t* const covered = w.covered.data();
        AbstractState& state = *s;
        if (first >= end) return {};
        // The walk steps an op pointer alone, and works out the op's index
        // where a step needs it (a note, a handler's range, the steps out of
        // line): an index stepped beside it would take a register.
        const Op* op = ops + first;
        const Op* const stop = ops + end;
        goto* labels[static_cast<size_t>(op->kind())];
#define VINDLE_TYPED_WALK_CASE(kind, ...)                                                              \
    typed_walk_##kind : {                                                                              \
        if (in_line<OpKind::kind, HANDLERS>(covered, static_cast<size_t>(op - ops))) {                 \
            if (simple_case<OpKind::kind>(state, static_cast<size_t>(op - ops), *op, ends)) goto next; \
            if constexpr (STEPPED<OpKind::kind>) {                                                     \
                VINDLE_TRY_VOID(stepped<OpKind::kind>(static_cast<size_t>(op - ops), *op, ends));      \
                goto next;                                                                             \
            }                                                                                          \
        }                                                                                              \
        goto other;                                                                                    \
    }
        VINDLE_AVM2_OP_KINDS(VINDLE_TYPED_WALK_CASE)
#undef VINDLE_TYPED_WALK_CASE
    other:
        VINDLE_TRY_VOID(run_op(static_cast<size_t>(op - ops), ends));
    next:
        if (++op == stop) return {};
        goto* labels[static_cast<size_t>(op->kind())];
    }

    Result<void> run() {
        to.op_count = in.ops.size();
        to.block_at = in.blocks.block_at.data();
        if (in.one_block) {
            // Walked once, from the entry state: no block is queued or merged
            // into, nor is the entry read again, so the walk takes its rooms.
            w.entries_used = 0;
            if (in.ops.empty()) return {};
            take_entry(work);
            work.stack.reserve(std::min<size_t>(work.stack_limit, 32));
            work.scope.reserve(std::min<size_t>(work.scope_limit, 8));
            return walk_work(Block{0, in.ops.size()}, false);
        }
        if (!in.exceptions.empty()) {
            const size_t count = in.ops.size();
            fill_room(w.covered, count, 0);
            for (const auto& e : in.exceptions)
                if (e.first < e.end)
                    std::fill(w.covered.begin() + static_cast<ptrdiff_t>(std::min(e.first, count)),
                              w.covered.begin() + static_cast<ptrdiff_t>(std::min(e.end, count)), 1);
        }
        const auto& blocks = in.blocks.blocks;
        if (entries.size() < blocks.size()) entries.resize(blocks.size());
        w.entries_used = blocks.size();
        fill_room(has_entry, blocks.size(), 0);
        fill_room(queued, blocks.size(), 0);
        fill_room(w.delivered, blocks.size(), 0);
        fill_room(w.changed_since_walk, blocks.size(), 0);
        fill_room(w.named_known, blocks.size(), 0);
        if (w.named.size() < blocks.size()) w.named.resize(blocks.size());
        // (Written by each full walk before they are read.)
        if (w.deliveries_from.size() < blocks.size()) {
            w.deliveries_from.resize(blocks.size());
            w.deliveries_end.resize(blocks.size());
        }
        to.deliveries = w.deliveries.data();
        to.delivered_at = w.delivered_at.data();
        to.delivered = 0;
        to.room = std::min(w.deliveries.size(), w.delivered_at.size());
        to.changed_since_walk = w.changed_since_walk.data();
        to.entries = entries.data();
        to.has_entry = has_entry.data();
        to.queued = queued.data();
        worklist.clear();
        if (blocks.empty()) return {};
        // (A handler's state reads the entry's stack and scope, never its registers.)
        entries[0].locals.swap(in.entry.locals);
        entries[0].stack = in.entry.stack;
        entries[0].stack_limit = in.entry.stack_limit;
        entries[0].scope = in.entry.scope;
        entries[0].scope_limit = in.entry.scope_limit;
        has_entry[0] = TypedPassEntry::Held;
        // Room for the usual depths at once (a body may declare far more).
        work.stack.reserve(std::min<size_t>(in.entry.stack_limit, 32));
        work.scope.reserve(std::min<size_t>(in.entry.scope_limit, 8));
        worklist.push_back(0);
        queued[0] = TypedPassMark::Set;
        // (Through the tables' own pointers: none is resized while the blocks are walked.)
        uint32_t* const deliveries_from = w.deliveries_from.data();
        uint32_t* const deliveries_end = w.deliveries_end.data();
        const Block* const block_list = blocks.data();
        const bool plain = in.check_effects;
        while (!worklist.empty()) {
            uint32_t b = worklist.back();
            worklist.pop_back();
            to.queued[b] = TypedPassMark::Clear;
            // (Every block queued has an entry state.)
            const bool again = to.has_entry[b] == TypedPassEntry::Walked;
            to.has_entry[b] = TypedPassEntry::Walked;
            const uint64_t changed = to.changed_since_walk[b];
            to.changed_since_walk[b] = 0;
            // (The plain steps walk every block in full.)
            if (again && !plain && (changed & CHANGED_ELSEWHERE) == 0) {
                const uint64_t named = named_registers_of(b) & changed;
                if (named == 0) {
                    redeliver(b, changed, 0);
                    continue;
                }
                if (written_first(b, named)) {
                    redeliver(b, changed, named);
                    continue;
                }
            }
            deliveries_from[b] = static_cast<uint32_t>(to.delivered);
            VINDLE_TRY_VOID(abstract_interpret_ops(block_list[b], to.entries[b], again));
            deliveries_end[b] = static_cast<uint32_t>(to.delivered);
        }
        return {};
    }

    // The entry state's values, into `to` by a trade of rooms.
    void take_entry(AbstractState& to) {
        to.locals.swap(in.entry.locals);
        to.stack.swap(in.entry.stack);
        to.scope.swap(in.entry.scope);
        to.stack_limit = in.entry.stack_limit;
        to.scope_limit = in.entry.scope_limit;
    }

    // The registers block `b`'s ops name (`register_bit`s): read or write.
    // (Found once a pass.)
    uint64_t named_registers_of(uint32_t b) {
        if (w.named_known[b] == TypedPassMark::Clear) {
            const Block& block = in.blocks.blocks[b];
            const Op* ops = in.ops.data();
            uint64_t named = 0;
            for (size_t i = block.first, end = block.first + block.length; i < end; ++i) {
                const NamedRegisters r = named_registers(ops[i]);
                if (r.count > 0) named |= register_bit(r.first);
                if (r.count > 1) named |= register_bit(r.second);
            }
            w.named[b] = named;
            w.named_known[b] = TypedPassMark::Set;
        }
        return w.named[b];
    }

    // Whether the first op of block `b` that names each register of `regs`
    // (`register_bit`s below 63, each named by one) only writes it: stores
    // a value there that does not depend on the one it held. Each one's
    // index goes to `first_write`.
    static constexpr bool only_writes(OpKind k) {
        return k == OpKind::SetLocal || k == OpKind::Kill || k == OpKind::IncLocal || k == OpKind::DecLocal ||
               k == OpKind::IncLocalI || k == OpKind::DecLocalI;
    }
    bool written_first(uint32_t b, uint64_t regs) {
        const Block& block = in.blocks.blocks[b];
        const Op* ops = in.ops.data();
        for (size_t i = block.first, end = block.first + block.length; regs != 0 && i < end; ++i) {
            const NamedRegisters r = named_registers(ops[i]);
            uint64_t named = 0;
            if (r.count > 0) named |= register_bit(r.first);
            if (r.count > 1) named |= register_bit(r.second);
            if ((named & regs) == 0) continue;
            if (r.count != 1 || !only_writes(ops[i].kind())) return false;
            w.first_write[r.first] = static_cast<uint32_t>(i);
            regs &= ~named;
        }
        return regs == 0;
    }

    // Block `b` walked again where its entry state changed only in registers
    // `regs` (no stack or scope value changed), which its ops either do not
    // name or, those of `written`, first write (`written_first`, which
    // noted where). The walk would take every op as the last walk did
    // (nothing it reads changed, so it notes the same rewrites and fails
    // nowhere) and deliver the same states in the same order, each with
    // those registers as they are at the block's entry, but for each one
    // written by then, which holds what it held at the last walk. Each of
    // those states was merged into its target before, and the join of a
    // value with what it was joined with is that join: a merge can change
    // only the registers that still hold the entry's, joined with the
    // entry's. So they alone are merged into each target in turn, and the
    // blocks they change queued, as the walk's merges would queue them.
    void redeliver(uint32_t b, uint64_t regs, uint64_t written) {
        const AbstractState& entry = entries[b];
        for (uint32_t k = w.deliveries_from[b]; k < w.deliveries_end[b]; ++k) {
            const uint32_t t = to.block_at[to.deliveries[k]];
            AbstractState& held = entries[t];
            uint64_t changed = 0;
            // (An exception edge of the op that writes one takes the state before it.)
            uint64_t held_entry = regs;
            for (uint64_t left = written; left != 0; left &= left - 1)
                if (w.first_write[std::countr_zero(left)] < to.delivered_at[k]) held_entry &= ~(left & -left);
            for (uint64_t left = held_entry; left != 0; left &= left - 1) {
                const auto r = static_cast<size_t>(std::countr_zero(left));
                if (join_into(held.locals[r], entry.locals[r], core.number)) changed |= uint64_t{1} << r;
            }
            w.changed_since_walk[t] |= changed;
            if (changed != 0 && queued[t] == TypedPassMark::Clear) {
                queued[t] = TypedPassMark::Set;
                worklist.push_back(t);
            }
        }
    }

    // The noted rewrites, into the op list. (Through plain pointers and
    // locals, which the loop's stores cannot be taken to change: read through
    // the pass's references, each would be loaded again after every store.)
    void apply_rewrites() {
        const size_t count = notes.notes;
        const uint32_t* const noted_ops = w.noted_ops.data();
        TypedPassMark* const flags = noted.data();
        const Op* const rewritten = w.rewritten.data();
        Op* const ops = in.ops.data();
        bool targets_changed = false;
        for (size_t k = 0; k < count; ++k) {
            const uint32_t i = noted_ops[k];
            if (flags[i] == TypedPassMark::Clear) continue;  // dropped, or applied already
            flags[i] = TypedPassMark::Clear;
            const Op& o = rewritten[i];
            targets_changed |= holds_target(ops[i].kind()) | holds_target(o.kind());
            ops[i] = o;
        }
        if (targets_changed) in.targets_changed = true;
    }

    // The noted rewrites dropped, for a pass that failed: every flag set is
    // that of an op in `noted_ops`.
    void drop_notes() {
        const size_t count = notes.notes;
        const uint32_t* const noted_ops = w.noted_ops.data();
        TypedPassMark* const flags = noted.data();
        for (size_t k = 0; k < count; ++k) flags[noted_ops[k]] = TypedPassMark::Clear;
    }
};

}  // namespace

Result<void> run_type_aware(Activation& activation, PassInput& input, bool rewrite) {
    ScratchLease<PassScratch> lease;
    Pass pass{activation, input, input.core ? *input.core : CoreClasses::find(activation), *lease};
    // The superclass that super operations use: the one the call binds, else
    // that of the class the method belongs to.
    auto co =
        activation.bound_superclass ? ClassObject::from_object(activation.bound_superclass) : std::nullopt;
    if (co)
        pass.superclass = co->inner_class_definition();
    else if (input.method->bound_class)
        pass.superclass = input.method->bound_class->superclass;
    pass.record = rewrite;
    // A new pass number empties the table of scripts found (0 is never one).
    if (++pass.w.pass == 0) {
        pass.w.scripts_found = {};
        pass.w.traits_found = {};
        pass.w.pass = 1;
    }
    if (rewrite) {
        const size_t count = input.ops.size();
        // (Grown with clear flags; those held are clear already.)
        if (pass.noted.size() < count) pass.noted.resize(std::max(count, 2 * pass.noted.size()));
        if (pass.w.rewritten.size() < count)
            pass.w.rewritten.resize(std::max(count, 2 * pass.w.rewritten.size()));
        pass.notes = {pass.w.rewritten.data(), pass.noted.data(), pass.w.noted_ops.data(), 0,
                      pass.w.noted_ops.size()};
    }
    Result<void> ran = pass.run();
    if (rewrite) {
        if (ran)
            pass.apply_rewrites();
        else
            pass.drop_notes();
    }
    return ran;
}

}  // namespace vindle::avm2::optimizer
