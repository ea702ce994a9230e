#include "core/avm2/verify.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>

#include "core/avm2/avm2.hpp"
#include "core/avm2/class.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/optimizer/blocks.hpp"
#include "core/avm2/optimizer/constant_operands.hpp"
#include "core/avm2/optimizer/dce.hpp"
#include "core/avm2/optimizer/literal_registers.hpp"
#include "core/avm2/optimizer/nop_remover.hpp"
#include "core/avm2/optimizer/peephole.hpp"
#include "core/avm2/optimizer/scratch.hpp"
#include "core/avm2/optimizer/type_aware.hpp"
#include "core/avm2/script.hpp"
#include "core/avm2/vtable.hpp"
#include "swf/avm2/read.hpp"

namespace vindle::avm2 {

namespace sa = swf::avm2;

void VerifiedMethodInfo::trace(gc::Tracer& t) const {
    for (const Op& op : ops) op.trace(t);
    for (const auto& e : exceptions) {
        t.visit(e.catch_class);
        t.visit(e.catch_type);
    }
    for (const CallMethodSite& site : call_sites)
        for (const CallMethodSite::Way& way : site.ways) t.visit_weak(way.vtable);
    t.visit_weak(forwarding.seen_vtable);
    for (const ClosureCallSite& site : closure_call_sites) t.visit_weak(site.method);
    for (const LiteralSite& site : literal_sites)
        for (const auto& key : site.keys) t.visit_weak(key);
    shared_activation.trace(t);
}

void number_call_sites(VerifiedMethodInfo& info) {
    if (!info.call_sites.empty() || !info.closure_call_sites.empty() || !info.literal_sites.empty())
        fatal("AVM2 call sites numbered twice");
    size_t count = 0;
    size_t calls = 0;
    size_t literals = 0;
    for (const Op& op : info.ops) {
        count += op.kind() == OpKind::CallMethod;
        calls += op.kind() == OpKind::Call;
        literals += op.kind() == OpKind::NewObject;
    }
    info.call_sites.resize(count);
    CallMethodSite* call_site = info.call_sites.data();
    for (Op& op : info.ops)
        if (op.kind() == OpKind::CallMethod) {
            call_site->disp_id = op.low_word();
            op.set_call_site(call_site++);
        }
    info.closure_call_sites.resize(calls);
    ClosureCallSite* site = info.closure_call_sites.data();
    for (Op& op : info.ops)
        if (op.kind() == OpKind::Call) op.set_word_value(reinterpret_cast<uintptr_t>(site++));
    info.literal_sites.resize(literals);
    LiteralSite* literal = info.literal_sites.data();
    for (Op& op : info.ops)
        if (op.kind() == OpKind::NewObject) op.set_word_value(reinterpret_cast<uintptr_t>(literal++));
}

namespace {

// Whether `cls`, which a lookup of `name` from `own` found, is what every
// later lookup from `own` finds, so that it may be kept. Lookups go child
// first and a domain's first matching entry wins; domains only append
// entries. So a class found in `own`'s own table stays. One found in a
// parent stays only if no domain from `own` up to it can later define the
// name so that the lookup meets that entry first: a domain refuses a class
// whose namespace an entry of its parents matches, which covers every
// namespace that matches a single asked one when the entry found ignores
// versions or has the oldest; a multiname of several namespaces is met by
// entries of its other namespaces too.
bool found_for_good(const DomainData& own, const Multiname& name, gc::Gc<ClassData> cls) {
    if (name.is_any_name()) return false;
    const NamespaceSet& set = name.namespace_set();
    const HashedName key{name.local_name(), name.local_name_hash()};
    for (const DomainData* dom = &own; dom; dom = dom->parent.get()) {
        if (dom->classes.empty()) continue;
        auto it = dom->classes.find(key);
        if (it == dom->classes.end()) continue;
        for (const auto& [ns, c] : it->second) {
            for (size_t i = 0; i < set.len(); ++i) {
                if (!ns.matches(set.at(i))) continue;
                if (c != cls) return false;
                if (dom == &own) return true;
                if (set.len() != 1) return false;
                return ns.is_any() || ns.kind() != NamespaceKind::Namespace ||
                       ns.version() == ApiVersion::AllVersions;
            }
        }
    }
    return false;
}

}  // namespace

namespace {

// `lookup_class` of a class the unit does not keep.
[[gnu::noinline]] Result<gc::Gc<ClassData>> find_class(Activation& activation, TranslationUnit& unit,
                                                       uint32_t name_index) {
    bool own_domain = activation.domain() == unit.domain();
    auto name = VINDLE_TRY(unit.pool_maybe_uninitialized_multiname(name_index, activation));
    if (name->m.has_lazy_component()) return fail(make_error_1014(activation, true, "[]"));
    auto cls = VINDLE_TRY(Domain::get_class(activation, activation.domain(), name->m));
    if (!cls) return fail(make_error_1014(activation, true, name->m.to_qualified_name().to_utf8()));
    // A type application is made by its generic class each time: not kept.
    if (own_domain && !name->m.has_param() && found_for_good(*activation.domain(), name->m, cls)) {
        if (unit.verifier_classes.size() <= name_index)
            unit.verifier_classes.resize(
                std::max(size_t{name_index}, unit.abc().constant_pool.multinames.size()) + 1);
        activation.gc().write_barrier(unit.self());
        unit.verifier_classes[name_index] = cls;
    }
    return cls;
}

}  // namespace

Result<gc::Gc<ClassData>> lookup_class(Activation& activation, TranslationUnit& unit, uint32_t name_index) {
    // Classes found in the unit's own domain are kept by the unit while no
    // later definition can come before them (`found_for_good`).
    if (activation.domain() == unit.domain() && name_index < unit.verifier_classes.size())
        if (auto kept = unit.verifier_classes[name_index]) return kept;
    return find_class(activation, unit, name_index);
}

namespace {

constexpr uint8_t NEED_ARGUMENTS = sa::MethodFlags::NEED_ARGUMENTS;
constexpr uint8_t NEED_ACTIVATION = sa::MethodFlags::NEED_ACTIVATION;
constexpr uint8_t NEED_REST = sa::MethodFlags::NEED_REST;
constexpr uint8_t SET_DXNS = sa::MethodFlags::SET_DXNS;

// The NaN that pushnan pushes (a pool NaN may have other bits).
constexpr double PUSHNAN_VALUE = std::bit_cast<double>(uint64_t{0x7FFFFFFFE0000000});

Error no_args(Activation& activation, uint32_t id) {
    return make_error_no_args_runtime(activation, id, verify_error);
}

// ---------------------------------------------------------------------------
// The ABC instructions the walk takes for unable to throw: their offsets give
// no exception edge. A backward branch can meet the execution-time limit.

bool cannot_throw(const sa::Op& op) {
    using K = sa::OpCode;
    switch (op.kind()) {
        case K::Bkpt:
        case K::BkptLine:
        case K::Dup:
        case K::GetGlobalScope:
        case K::GetGlobalSlot:
        case K::GetLocal:
        case K::GetOuterScope:
        case K::GetScopeObject:
        case K::Kill:
        case K::Label:
        case K::Nop:
        case K::Not:
        case K::Pop:
        case K::PopScope:
        case K::PushByte:
        case K::PushDouble:
        case K::PushFalse:
        case K::PushInt:
        case K::PushNamespace:
        case K::PushNaN:
        case K::PushNull:
        case K::PushShort:
        case K::PushString:
        case K::PushTrue:
        case K::PushUint:
        case K::PushUndefined:
        case K::ReturnVoid:
        case K::SetLocal:
        case K::Swap:
        case K::TypeOf:
        case K::Timestamp: return true;
        case K::IfFalse: return op.get<sa::ops::IfFalse>().offset >= 0;
        case K::IfStrictEq: return op.get<sa::ops::IfStrictEq>().offset >= 0;
        case K::IfStrictNe: return op.get<sa::ops::IfStrictNe>().offset >= 0;
        case K::IfTrue: return op.get<sa::ops::IfTrue>().offset >= 0;
        case K::Jump: return op.get<sa::ops::Jump>().offset >= 0;
        case K::LookupSwitch: {
            const auto& s = *op.get<sa::ops::LookupSwitch>().lookupswitch;
            if (s.default_offset <= 0) return false;
            for (int32_t c : s.case_offsets)
                if (c < 1) return false;
            return true;
        }
        default: return false;
    }
}

// The branch offset of a conditional branch or jump; none for other instructions.
std::optional<int32_t> branch_offset(const sa::Op& op) {
    switch (op.kind()) {
#define VINDLE_AVM2_BRANCH(name) \
    case sa::OpCode::name: return op.get<sa::ops::name>().offset;
        VINDLE_AVM2_BRANCH(IfNLt)
        VINDLE_AVM2_BRANCH(IfNLe)
        VINDLE_AVM2_BRANCH(IfNGt)
        VINDLE_AVM2_BRANCH(IfNGe)
        VINDLE_AVM2_BRANCH(Jump)
        VINDLE_AVM2_BRANCH(IfTrue)
        VINDLE_AVM2_BRANCH(IfFalse)
        VINDLE_AVM2_BRANCH(IfEq)
        VINDLE_AVM2_BRANCH(IfNe)
        VINDLE_AVM2_BRANCH(IfLt)
        VINDLE_AVM2_BRANCH(IfLe)
        VINDLE_AVM2_BRANCH(IfGt)
        VINDLE_AVM2_BRANCH(IfGe)
        VINDLE_AVM2_BRANCH(IfStrictEq)
        VINDLE_AVM2_BRANCH(IfStrictNe)
#undef VINDLE_AVM2_BRANCH
        default: return std::nullopt;
    }
}

bool ends_path(sa::OpCode k) {
    using K = sa::OpCode;
    return k == K::Jump || k == K::LookupSwitch || k == K::ReturnValue || k == K::ReturnVoid || k == K::Throw;
}

// ---------------------------------------------------------------------------
// Translation of one instruction into one or two ops.

// The operand struct of each ABC opcode.
template <sa::OpCode>
struct AbcOperands;
#define VINDLE_AVM2_ABC_OPERANDS(name, byte, mnemonic, operands, pops, pushes) \
    template <>                                                                \
    struct AbcOperands<sa::OpCode::name> {                                     \
        using type = sa::ops::name;                                            \
    };
VINDLE_AVM2_OPS(VINDLE_AVM2_ABC_OPERANDS)
#undef VINDLE_AVM2_ABC_OPERANDS

struct Translated {
    Op first;
    std::optional<Op> second;
};

// The conditional branches made of two ops: the comparison, then the branch
// on its result, held one byte later than the instruction (so one less
// offset).
struct CompareBranch {
    sa::OpCode code;
    OpKind compare;
    OpKind branch;
};
constexpr CompareBranch COMPARE_BRANCHES[] = {
    {sa::OpCode::IfEq, OpKind::Equals, OpKind::IfTrue},
    {sa::OpCode::IfNe, OpKind::Equals, OpKind::IfFalse},
    {sa::OpCode::IfGe, OpKind::GreaterEquals, OpKind::IfTrue},
    {sa::OpCode::IfNGe, OpKind::GreaterEquals, OpKind::IfFalse},
    {sa::OpCode::IfGt, OpKind::GreaterThan, OpKind::IfTrue},
    {sa::OpCode::IfNGt, OpKind::GreaterThan, OpKind::IfFalse},
    {sa::OpCode::IfLe, OpKind::LessEquals, OpKind::IfTrue},
    {sa::OpCode::IfNLe, OpKind::LessEquals, OpKind::IfFalse},
    {sa::OpCode::IfLt, OpKind::LessThan, OpKind::IfTrue},
    {sa::OpCode::IfNLt, OpKind::LessThan, OpKind::IfFalse},
    {sa::OpCode::IfStrictEq, OpKind::StrictEquals, OpKind::IfTrue},
    {sa::OpCode::IfStrictNe, OpKind::StrictEquals, OpKind::IfFalse},
};

// The entry of `COMPARE_BRANCHES` for an opcode, none for any other.
constexpr const CompareBranch* compare_branch_of(sa::OpCode code) {
    for (const CompareBranch& c : COMPARE_BRANCHES)
        if (c.code == code) return &c;
    return nullptr;
}

// The ops of a branch whose offset the instruction holds: the comparison
// and the branch, or the branch alone (`second` none).
inline Translated branch_ops(const CompareBranch* compare, OpKind branch, int32_t offset) {
    if (compare)
        return Translated{Op(compare->compare),
                          Op::with_word(compare->branch, static_cast<uint64_t>(int64_t{offset} - 1))};
    return Translated{Op::with_word(branch, static_cast<uint64_t>(int64_t{offset})), std::nullopt};
}

// How many u30 operands each ABC instruction has, where u30s are all its
// operands (0 for every other instruction).
#define VINDLE_AVM2_U30S_NONE 0
#define VINDLE_AVM2_U30S_OFFSET 0
#define VINDLE_AVM2_U30S_U30(field) 1
#define VINDLE_AVM2_U30S_U8(field) 0
#define VINDLE_AVM2_U30S_BYTE 0
#define VINDLE_AVM2_U30S_SHORT 0
#define VINDLE_AVM2_U30S_INDEX(T) 1
#define VINDLE_AVM2_U30S_INDEX_ARGS(T) 2
#define VINDLE_AVM2_U30S_U30_ARGS 2
#define VINDLE_AVM2_U30S_HAS_NEXT2 0
#define VINDLE_AVM2_U30S_LOOKUP_SWITCH 0
#define VINDLE_AVM2_U30S_DEBUG 0
constexpr std::array<uint8_t, 256> make_u30_counts() {
    std::array<uint8_t, 256> out{};
#define VINDLE_AVM2_U30_COUNT(name, byte, mnemonic, operands, pops, pushes) \
    out[byte] = VINDLE_AVM2_U30S_##operands;
    VINDLE_AVM2_OPS(VINDLE_AVM2_U30_COUNT)
#undef VINDLE_AVM2_U30_COUNT
    return out;
}
#undef VINDLE_AVM2_U30S_NONE
#undef VINDLE_AVM2_U30S_OFFSET
#undef VINDLE_AVM2_U30S_U30
#undef VINDLE_AVM2_U30S_U8
#undef VINDLE_AVM2_U30S_BYTE
#undef VINDLE_AVM2_U30S_SHORT
#undef VINDLE_AVM2_U30S_INDEX
#undef VINDLE_AVM2_U30S_INDEX_ARGS
#undef VINDLE_AVM2_U30S_U30_ARGS
#undef VINDLE_AVM2_U30S_HAS_NEXT2
#undef VINDLE_AVM2_U30S_LOOKUP_SWITCH
#undef VINDLE_AVM2_U30S_DEBUG
constexpr std::array<uint8_t, 256> U30_COUNTS = make_u30_counts();

// The operand struct of an instruction of u30 operands, from their values.
template <sa::OpCode S>
auto u30_operands(uint32_t a, uint32_t b) {
    using T = typename AbcOperands<S>::type;
    if constexpr (U30_COUNTS[static_cast<uint8_t>(S)] == 2)
        return T{a, b};
    else
        return T{a};
}

// Each kind's op with no operand yet, for the kinds whose ops the walk makes
// by setting the word in place: those of no operand, the branches and the
// ops of a class, a multiname or a string (a Nop for every other kind).
// (Out of line, as `make_one_byte`.)
[[gnu::noinline]] std::array<Op, OP_KIND_COUNT> make_blank_ops() {
    std::array<Op, OP_KIND_COUNT> out{};
    for (size_t k = 0; k < OP_KIND_COUNT; ++k) {
        const auto kind = static_cast<OpKind>(k);
        switch (op_info(kind).layout) {
            case OpLayout::NONE: out[k] = Op(kind); break;
            case OpLayout::TARGET: out[k] = Op::with_word(kind, 0); break;
            case OpLayout::CLASS: out[k] = Op::with_class(kind, gc::Gc<ClassData>()); break;
            case OpLayout::MN: out[k] = Op::with_multiname(kind, gc::Gc<MultinameData>()); break;
            case OpLayout::STRING: out[k] = Op::with_string(kind, gc::Gc<common::AvmStringRepr>()); break;
            default: break;
        }
    }
    return out;
}
const std::array<Op, OP_KIND_COUNT>& blank_ops() {
    static const std::array<Op, OP_KIND_COUNT> table = make_blank_ops();
    return table;
}

struct Translator;
enum class U30Step : uint8_t;
using DirectFn = Result<Op> (*)(Translator& t, const sa::Op& op);
// A one-to-one translation from the values of an instruction's u30 operands.
using U30Fn = Result<Op> (*)(Translator& t, uint32_t a, uint32_t b);

struct Translator {
    Activation& act;
    TranslationUnit& unit;
    Method method;
    const sa::Method& abc_method;
    const sa::MethodBody& body;
    const FrameShape& frame;
    gc::Gc<ClassData> activation_class;
    // (`blank_ops`, found once.)
    const Op* blank = blank_ops().data();

    Result<gc::Gc<MultinameData>> multiname(uint32_t index) {
        return unit.pool_maybe_uninitialized_multiname(index, act);
    }
    Result<gc::Gc<common::AvmStringRepr>> string(uint32_t index) {
        return VINDLE_TRY(unit.pool_string_or_err(index, act)).repr();
    }

    // The resolution of an op's operands by its layout, from the operand struct
    // of the one instruction it is made from.
    template <OpKind K, class S>
    Result<Op> direct(const S& s) {
        constexpr OpLayout L = op_info(K).layout;
        if constexpr (L == OpLayout::NONE) {
            return Op(K);
        } else if constexpr (L == OpLayout::BOTH_INT) {
            return Op::both_int(K, false);
        } else if constexpr (L == OpLayout::NOT_NULL) {
            return Op::not_null(K, false);
        } else if constexpr (L == OpLayout::REG) {
            return Op::with_n(K, s.index);
        } else if constexpr (L == OpLayout::ARGS) {
            return Op::with_n(K, s.num_args);
        } else if constexpr (L == OpLayout::LINE) {
            return Op::with_n(K, s.line_num);
        } else if constexpr (L == OpLayout::I32) {
            return Op::with_i32(K, VINDLE_TRY(unit.pool_int_or_err(s.index.value, act)));
        } else if constexpr (L == OpLayout::U32) {
            return Op::with_n(K, VINDLE_TRY(unit.pool_uint_or_err(s.index.value, act)));
        } else if constexpr (L == OpLayout::F64) {
            return Op::with_f64(K, VINDLE_TRY(unit.pool_double_or_err(s.index.value, act)));
        } else if constexpr (L == OpLayout::CLASS) {
            return Op::with_class(K, VINDLE_TRY(lookup_class(act, unit, s.index.value)));
        } else if constexpr (L == OpLayout::RETURN_TYPE) {
            return Op::with_class(K, method->resolved_return);
        } else if constexpr (L == OpLayout::MN) {
            return Op::with_multiname(K, VINDLE_TRY(multiname(s.index.value)));
        } else if constexpr (L == OpLayout::ARGS_MN) {
            return Op::with_args_multiname(K, s.num_args, VINDLE_TRY(multiname(s.index.value)));
        } else if constexpr (L == OpLayout::METHOD) {
            return Op::with_method(K, VINDLE_TRY(unit.load_method(s.index.value, true, act)).data());
        } else if constexpr (L == OpLayout::ARGS_METHOD) {
            return Op::with_args_method(K, s.num_args,
                                        VINDLE_TRY(unit.load_method(s.index.value, false, act)).data());
        } else if constexpr (L == OpLayout::STRING) {
            return Op::with_string(K, VINDLE_TRY(string(s.index.value)));
        } else if constexpr (L == OpLayout::NAMESPACE) {
            return Op::with_namespace(K, VINDLE_TRY(unit.pool_namespace(s.index.value, act)));
        } else if constexpr (L == OpLayout::TARGET) {
            // The byte offset for now; resolved to an op index once every op is known.
            return Op::with_word(K, static_cast<uint64_t>(int64_t{s.offset}));
        } else if constexpr (L == OpLayout::SCOPE) {
            return Op::with_word(K, s.index);
        } else if constexpr (L == OpLayout::SLOT) {
            return Op::with_word(K, s.index - 1);  // slot ids count from 1; 0 was refused
        } else if constexpr (L == OpLayout::EXCEPTION) {
            return Op::with_word(K, s.index.value);
        } else if constexpr (L == OpLayout::REG_REG) {
            return Op::reg_reg(K, s.object_register, s.index_register);
        } else if constexpr (L == OpLayout::DEBUG) {
            return Op::debug(s.is_local_register ? 1 : 0, s.register_index,
                             VINDLE_TRY(string(s.register_name.value)));
        } else {
            static_assert(L == OpLayout::NONE, "no direct translation for this layout");
        }
    }

    template <OpKind K, sa::OpCode S>
    static Result<Op> direct_fn(Translator& t, const sa::Op& op) {
        return t.direct<K>(op.get<typename AbcOperands<S>::type>());
    }
    template <OpKind K, sa::OpCode S>
    static Result<Op> direct_u30_fn(Translator& t, uint32_t a, uint32_t b) {
        return t.direct<K>(u30_operands<S>(a, b));
    }

    Result<Translated> translate(const sa::Op& op);
    // `translate` of an instruction `U30_FORMS` lists, from its operands' values.
    // (The ops into `out`; gives whether there are two.)
    // (`step` and `kind` are `U30_STEPS` and `KIND_OF_SOURCE` of `opcode`.)
    [[gnu::always_inline]] inline Result<bool> translate_u30(U30Step step, OpKind kind, uint8_t opcode,
                                                             uint32_t a, uint32_t b, Op* out);
    [[gnu::always_inline]] inline Result<Op> property(OpKind plain, OpKind runtime_name, OpKind slow,
                                                      uint32_t index);
    Result<void> check_operands(const sa::Op& op);
};

// The table of one-to-one translations, by ABC opcode, from the op table's
// source column.
namespace source {
using enum sa::OpCode;
struct None {};
inline constexpr None _{};
}  // namespace source

struct DirectTable {
    std::array<DirectFn, 256> fns{};
    std::array<U30Fn, 256> u30_fns{};  // where every operand is a u30
    std::array<bool, 256> has{};
    bool twice = false;  // an ABC instruction named as the source of two kinds
};

template <OpKind K, auto S>
constexpr void add_direct(DirectTable& table) {
    if constexpr (std::is_same_v<decltype(S), sa::OpCode>) {
        auto byte = static_cast<uint8_t>(S);
        table.twice = table.twice || table.has[byte];
        table.has[byte] = true;
        table.fns[byte] = &Translator::direct_fn<K, S>;
        if constexpr (U30_COUNTS[static_cast<uint8_t>(S)] != 0)
            table.u30_fns[byte] = &Translator::direct_u30_fn<K, S>;
    }
}

constexpr DirectTable make_direct_table() {
    DirectTable t;
#define VINDLE_AVM2_DIRECT(kind, layout, src, pops, more, pushes, scope, throws, flow, origin) \
    add_direct<OpKind::kind, source::src>(t);
    VINDLE_AVM2_OP_KINDS(VINDLE_AVM2_DIRECT)
#undef VINDLE_AVM2_DIRECT
    return t;
}

constexpr DirectTable DIRECT_TABLE = make_direct_table();
static_assert(!DIRECT_TABLE.twice);
constexpr const std::array<DirectFn, 256>& DIRECT = DIRECT_TABLE.fns;

// The ABC instructions whose translation is written out below.
constexpr sa::OpCode TRANSLATED_BY_HAND[] = {
    sa::OpCode::IfEq,          sa::OpCode::IfNe,           sa::OpCode::IfGe,
    sa::OpCode::IfNGe,         sa::OpCode::IfGt,           sa::OpCode::IfNGt,
    sa::OpCode::IfLe,          sa::OpCode::IfNLe,          sa::OpCode::IfLt,
    sa::OpCode::IfNLt,         sa::OpCode::IfStrictEq,     sa::OpCode::IfStrictNe,
    sa::OpCode::GetLex,        sa::OpCode::GetGlobalScope, sa::OpCode::GetGlobalSlot,
    sa::OpCode::CallSuperVoid, sa::OpCode::GetProperty,    sa::OpCode::SetProperty,
    sa::OpCode::ConvertB,      sa::OpCode::ConvertD,       sa::OpCode::ConvertI,
    sa::OpCode::ConvertU,      sa::OpCode::PushByte,       sa::OpCode::PushShort,
    sa::OpCode::PushNaN,       sa::OpCode::Label,          sa::OpCode::NewActivation,
    sa::OpCode::NewClass,      sa::OpCode::LookupSwitch,   sa::OpCode::CallMethod,
};

// Every ABC instruction is translated one way or the other, never both.
constexpr bool every_instruction_translated() {
    bool ok = true;
    auto by_hand = [](sa::OpCode c) {
        for (auto h : TRANSLATED_BY_HAND)
            if (h == c) return true;
        return false;
    };
#define VINDLE_AVM2_COVERED(name, byte, mnemonic, operands, pops, pushes) \
    ok = ok && (by_hand(sa::OpCode::name) != DIRECT_TABLE.has[byte]);
    VINDLE_AVM2_OPS(VINDLE_AVM2_COVERED)
#undef VINDLE_AVM2_COVERED
    return ok;
}
static_assert(every_instruction_translated());

// The op kind each one-to-one translation makes, by ABC opcode.
template <OpKind K, auto S>
constexpr void add_source(std::array<OpKind, 256>& kinds) {
    if constexpr (std::is_same_v<decltype(S), sa::OpCode>) kinds[static_cast<uint8_t>(S)] = K;
}

constexpr std::array<OpKind, 256> make_kind_of_source() {
    std::array<OpKind, 256> kinds{};
#define VINDLE_AVM2_SOURCE(kind, layout, src, pops, more, pushes, scope, throws, flow, origin) \
    add_source<OpKind::kind, source::src>(kinds);
    VINDLE_AVM2_OP_KINDS(VINDLE_AVM2_SOURCE)
#undef VINDLE_AVM2_SOURCE
    return kinds;
}

constexpr std::array<OpKind, 256> KIND_OF_SOURCE = make_kind_of_source();

// The layout of each one-to-one translation from u30 operands that
// `translate_u30` makes in line: an index into a pool (multiname, string or
// class name) first, then, for `ARGS_MN`, the argument count; `NONE` for
// every other instruction.
constexpr std::array<OpLayout, 256> make_u30_in_line() {
    std::array<OpLayout, 256> out{};
    out.fill(OpLayout::NONE);
    for (size_t b = 0; b < 256; ++b) {
        // (As `add_direct` sets `u30_fns`.)
        if (!DIRECT_TABLE.has[b] || U30_COUNTS[b] == 0) continue;
        const OpLayout l = op_info(KIND_OF_SOURCE[b]).layout;
        const bool one = l == OpLayout::MN || l == OpLayout::STRING || l == OpLayout::CLASS;
        if ((one && U30_COUNTS[b] == 1) || (l == OpLayout::ARGS_MN && U30_COUNTS[b] == 2)) out[b] = l;
    }
    return out;
}
constexpr std::array<OpLayout, 256> U30_IN_LINE = make_u30_in_line();

// An instruction of one byte, or of two whose operand is a single byte
// below 0x80, whose translation is one op that those bytes fix (with the
// method's return type for the return ops, its activation class for
// newactivation), so the walk takes it without decoding. Found by decoding
// each form alone, so it agrees with the decoder; the translations are those
// `translate` makes.
struct OneByte {
    enum class Form : uint8_t {
        Fixed,       // `op` as it is
        ReturnType,  // `op` with the method's return type
        Register,    // `op`'s kind on the register the operand names (checked against the count)
        Byte,        // PushInt of the operand (pushbyte's as a signed byte, pushshort's)
        Scope,       // `op`'s kind on the scope index the operand names
        Slot,        // `op`'s kind on the slot the operand names (not 0)
        Global,      // the global scope: the outer chain's first entry, else the scope's
        Activation,  // the method's activation class (none: the full steps give the error)
    };
    bool usable = false;
    bool two = false;  // the operand byte follows
    Form form = Form::Fixed;
    bool cannot_throw = false;
    bool ends_path = false;
    uint8_t reg = 0;  // Fixed: the register of a short local form (checked against the count)
    Op op;
    // Register, Byte, Scope, Slot: the op for each operand byte (below 0x80),
    // made once, so the walk copies it instead of building it.
    const Op* by_operand = nullptr;
};

// (Out of line: the table's every look-up would otherwise pay for its set-up.)
[[gnu::noinline]] std::array<OneByte, 256> make_one_byte();
const std::array<OneByte, 256>& one_byte_forms() {
    static const std::array<OneByte, 256> table = make_one_byte();
    return table;
}

// How `translate_u30` takes each instruction, found with one look-up: by
// hand, one of the usual layouts in line, or through the table of
// one-to-one translations.
enum class U30Step : uint8_t {
    Table,
    GetLex,
    GetProperty,
    SetProperty,
    NewClass,
    Multiname,
    ArgsMultiname,
    String,
    Class,
};
constexpr std::array<U30Step, 256> make_u30_steps() {
    std::array<U30Step, 256> out{};
    for (size_t b = 0; b < 256; ++b) {
        switch (U30_IN_LINE[b]) {
            case OpLayout::MN: out[b] = U30Step::Multiname; break;
            case OpLayout::ARGS_MN: out[b] = U30Step::ArgsMultiname; break;
            case OpLayout::STRING: out[b] = U30Step::String; break;
            case OpLayout::CLASS: out[b] = U30Step::Class; break;
            default: out[b] = U30Step::Table; break;
        }
    }
    out[static_cast<uint8_t>(sa::OpCode::GetLex)] = U30Step::GetLex;
    out[static_cast<uint8_t>(sa::OpCode::GetProperty)] = U30Step::GetProperty;
    out[static_cast<uint8_t>(sa::OpCode::SetProperty)] = U30Step::SetProperty;
    out[static_cast<uint8_t>(sa::OpCode::NewClass)] = U30Step::NewClass;
    return out;
}
constexpr std::array<U30Step, 256> U30_STEPS = make_u30_steps();

// An instruction whose operands are one or two u30s and whose translation
// needs only their values (`translate_u30`), so the walk reads them in place
// instead of decoding. Found by decoding a sample of each, so it agrees with
// the decoder.
struct U30Form {
    bool usable = false;
    uint8_t count = 0;  // of u30 operands
    bool cannot_throw = false;
    bool ends_path = false;
    // How `translate_u30` takes it, and the kind of its one-to-one
    // translation (`U30_STEPS`, `KIND_OF_SOURCE`), beside the rest.
    U30Step step{};
    OpKind kind = OpKind::Nop;
};

// (Out of line, as `make_one_byte`.)
[[gnu::noinline]] std::array<U30Form, 256> make_u30_forms();
const std::array<U30Form, 256>& u30_forms() {
    static const std::array<U30Form, 256> table = make_u30_forms();
    return table;
}

// A branch of one signed 24-bit offset (the conditional branches and jump),
// which the walk reads in place instead of decoding; its ops are those
// `translate` makes (`branch_ops`). Found by decoding samples of each, so
// it agrees with the decoder.
struct BranchForm {
    bool usable = false;
    // Whether it cannot throw with an offset from 0 up, and below 0.
    bool cannot_throw_forward = false;
    bool cannot_throw_back = false;
    bool ends_path = false;
    OpKind branch = OpKind::Nop;  // the one op, where `compare` is none
    const CompareBranch* compare = nullptr;
};

// (Out of line, as `make_one_byte`.)
[[gnu::noinline]] std::array<BranchForm, 256> make_branch_forms();
const std::array<BranchForm, 256>& branch_forms() {
    static const std::array<BranchForm, 256> table = make_branch_forms();
    return table;
}

// Each byte's forms side by side, so that the walk finds all three from one
// address.
struct ByteForms {
    // A one-byte form of a fixed op that goes on to the next instruction
    // (most instructions of most bodies), which the walk looks for first:
    // the register it names (0 where it names none), which must lie below
    // the method's count. Every other byte holds `NOT_FIXED`, which no
    // count exceeds.
    static constexpr uint32_t NOT_FIXED = UINT32_MAX;
    uint32_t fixed_register = NOT_FIXED;
    // Which of the steps below the walk takes the byte by, found in one
    // look-up (one jump through a table rather than a test of each form in
    // turn, each of which the byte decides): the first form usable, split by
    // what the step needs; `Full` decodes in full. A step that declines goes
    // on to the forms after its own.
    enum class Way : uint8_t {
        Full,
        OneFixed,     // a one-byte fixed op the fixed loop leaves (it ends the path, or names a register)
        OneRegister,  // the two-byte register forms
        OneSlot,      // the two-byte slot forms
        OneOperand,   // the two-byte forms of any operand below 0x80
        OneMethod,    // the one-byte forms the method fixes
        U30Table1,    // the u30 forms by their step, and of the table's by their count
        U30Table2,
        U30GetLex,
        U30GetProperty,
        U30SetProperty,
        U30NewClass,
        U30Multiname,
        U30ArgsMultiname,
        U30String,
        U30Class,
        Branch,
    };
    Way way = Way::Full;
    // The way the walk goes on by where the one- or two-byte form declines.
    Way after_one = Way::Full;
    OneByte one;
    U30Form u30;
    BranchForm branch;
};

// The way of a u30 form by its step and count.
ByteForms::Way u30_way_of(const U30Form& u30) {
    using Way = ByteForms::Way;
    const auto by_count = [&](Way one, Way two) {
        if (u30.count == 1 && one != Way::Full) return one;
        if (u30.count == 2 && two != Way::Full) return two;
        fatal("A u30 form of an operand count its step does not take");
    };
    switch (u30.step) {
        case U30Step::Table: return by_count(Way::U30Table1, Way::U30Table2);
        case U30Step::GetLex: return by_count(Way::U30GetLex, Way::Full);
        case U30Step::GetProperty: return by_count(Way::U30GetProperty, Way::Full);
        case U30Step::SetProperty: return by_count(Way::U30SetProperty, Way::Full);
        case U30Step::NewClass: return by_count(Way::U30NewClass, Way::Full);
        case U30Step::Multiname: return by_count(Way::U30Multiname, Way::Full);
        case U30Step::ArgsMultiname: return by_count(Way::Full, Way::U30ArgsMultiname);
        case U30Step::String: return by_count(Way::U30String, Way::Full);
        case U30Step::Class: return by_count(Way::U30Class, Way::Full);
    }
    fatal("A u30 form of no step");
}

// The way of the forms after the one- and two-byte form: the u30 form's, the
// branch's, else the full steps.
ByteForms::Way after_one_of(const U30Form& u30, const BranchForm& branch) {
    if (u30.usable) return u30_way_of(u30);
    return branch.usable ? ByteForms::Way::Branch : ByteForms::Way::Full;
}

// The way of a byte of these forms: its one- or two-byte form's where it has
// one (of a length its form takes), else `after_one_of`.
ByteForms::Way way_of(const OneByte& one, const U30Form& u30, const BranchForm& branch) {
    using Way = ByteForms::Way;
    using Form = OneByte::Form;
    if (!one.usable) return after_one_of(u30, branch);
    const auto of_length = [&](bool two, Way way) {
        if (one.two != two) fatal("A one-byte form of a length its form does not take");
        return way;
    };
    switch (one.form) {
        case Form::Fixed: return of_length(false, Way::OneFixed);
        case Form::Register: return of_length(true, Way::OneRegister);
        case Form::Slot: return of_length(true, Way::OneSlot);
        case Form::Byte:
        case Form::Scope: return of_length(true, Way::OneOperand);
        case Form::ReturnType:
        case Form::Global:
        case Form::Activation: return of_length(false, Way::OneMethod);
    }
    fatal("A one-byte form of no form");
}

// (Out of line, as `make_one_byte`.)
[[gnu::noinline]] std::array<ByteForms, 256> make_byte_forms() {
    std::array<ByteForms, 256> out{};
    for (size_t b = 0; b < 256; ++b) {
        const OneByte& one = one_byte_forms()[b];
        const bool fixed = one.usable && !one.two && one.form == OneByte::Form::Fixed && !one.ends_path;
        const U30Form& u30 = u30_forms()[b];
        const BranchForm& branch = branch_forms()[b];
        out[b] = ByteForms{fixed ? uint32_t{one.reg} : ByteForms::NOT_FIXED,
                           way_of(one, u30, branch),
                           after_one_of(u30, branch),
                           one,
                           u30,
                           branch};
    }
    return out;
}
const std::array<ByteForms, 256>& byte_forms() {
    static const std::array<ByteForms, 256> table = make_byte_forms();
    return table;
}

// The signed 24-bit offset at `p` (three bytes, the lowest first).
inline int32_t s24_at(const uint8_t* p) {
    uint32_t u = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
    return static_cast<int32_t>(u ^ 0x800000u) - 0x800000;
}

// A u30 of at most four bytes at `p` (not past `end`) into `value`; gives its
// length, 0 where it is longer or runs past `end` (the decoder then reads it,
// with its errors).
[[gnu::always_inline]] inline size_t short_u30(const uint8_t* p, const uint8_t* end, uint32_t& value) {
    // Most operands are below 0x80: one byte.
    if (p < end && *p < 0x80) [[likely]] {
        value = *p;
        return 1;
    }
    // Most of the rest (pool indices of a large unit) take two.
    if (p + 1 < end && p[1] < 0x80) {
        value = (uint32_t{p[0]} & 0x7F) | (uint32_t{p[1]} << 7);
        return 2;
    }
    uint32_t v = 0;
    for (unsigned i = 0; i < 4; ++i) {
        if (p + i >= end) return 0;
        uint8_t b = p[i];
        v |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
        if ((b & 0x80) == 0) {
            value = v;
            return i + 1;
        }
    }
    return 0;
}

// The ABC instructions whose operands `check_operands` looks at.
constexpr std::array<bool, 256> make_checked() {
    using K = sa::OpCode;
    std::array<bool, 256> out{};
    for (K k : {K::CallMethod,    K::GetLocal,      K::SetLocal,      K::Kill,          K::IncLocal,
                K::IncLocalI,     K::DecLocal,      K::DecLocalI,     K::HasNext2,      K::Dxns,
                K::DxnsLate,      K::FindDef,       K::GetLex,        K::GetSlot,       K::SetSlot,
                K::GetGlobalSlot, K::SetGlobalSlot, K::GetOuterScope, K::NewActivation, K::NewCatch})
        out[static_cast<uint8_t>(k)] = true;
    return out;
}
constexpr std::array<bool, 256> CHECKED_OPERANDS = make_checked();

Result<void> Translator::check_operands(const sa::Op& op) {
    using K = sa::OpCode;
    uint32_t n = body.num_locals;
    auto reg = [&](uint32_t r) -> Result<void> {
        if (r >= n) return fail(make_error_1025(act, r));
        return {};
    };
    auto slot = [&](uint32_t id) -> Result<void> {
        if (id == 0) return fail(make_error_1026(act, 0, std::nullopt, nullptr));
        return {};
    };
    auto no_runtime_parts = [&](uint32_t index) -> Result<void> {
        auto m = VINDLE_TRY(multiname(index));
        if (m->m.has_lazy_component()) return fail(make_error_1078(act));
        return {};
    };
    switch (op.kind()) {
        case K::CallMethod:
            if (op.get<sa::ops::CallMethod>().index == 0) return fail(no_args(act, 1072));
            return fail(make_error_1051(act));
        case K::GetLocal: return reg(op.get<sa::ops::GetLocal>().index);
        case K::SetLocal: return reg(op.get<sa::ops::SetLocal>().index);
        case K::Kill: return reg(op.get<sa::ops::Kill>().index);
        case K::IncLocal: return reg(op.get<sa::ops::IncLocal>().index);
        case K::IncLocalI: return reg(op.get<sa::ops::IncLocalI>().index);
        case K::DecLocal: return reg(op.get<sa::ops::DecLocal>().index);
        case K::DecLocalI: return reg(op.get<sa::ops::DecLocalI>().index);
        case K::HasNext2: {
            const auto& h = op.get<sa::ops::HasNext2>();
            VINDLE_TRY_VOID(reg(h.object_register));
            VINDLE_TRY_VOID(reg(h.index_register));
            if (h.object_register == h.index_register) return fail(no_args(act, 1124));
            return {};
        }
        case K::Dxns:
        case K::DxnsLate:
            if (!abc_method.flags.contains(SET_DXNS)) return fail(make_error_1015(act, method));
            if (op.kind() == K::Dxns && op.get<sa::ops::Dxns>().index.value == 0)
                return fail(make_error_1032(act, 0, unit.abc().constant_pool.strings.size() + 1));
            return {};
        case K::FindDef: return no_runtime_parts(op.get<sa::ops::FindDef>().index.value);
        case K::GetLex: return no_runtime_parts(op.get<sa::ops::GetLex>().index.value);
        case K::GetSlot: return slot(op.get<sa::ops::GetSlot>().index);
        case K::SetSlot: return slot(op.get<sa::ops::SetSlot>().index);
        case K::GetGlobalSlot: return slot(op.get<sa::ops::GetGlobalSlot>().index);
        case K::SetGlobalSlot: return slot(op.get<sa::ops::SetGlobalSlot>().index);
        case K::GetOuterScope:
            if (op.get<sa::ops::GetOuterScope>().index >= frame.outer_scope_depth)
                return fail(make_error_1019(act, std::nullopt));
            return {};
        case K::NewActivation:
            if (!activation_class) return fail(no_args(act, 1113));
            return {};
        case K::NewCatch:
            // The handler it names must exist: its catch class is what it makes.
            if (op.get<sa::ops::NewCatch>().index.value >= body.exceptions.size())
                return fail(make_error_1107(act));
            return {};
        default: return {};
    }
}

Result<Op> Translator::property(OpKind plain, OpKind runtime_name, OpKind slow, uint32_t index) {
    auto m = VINDLE_TRY(multiname(index));
    const Multiname& mn = m->m;
    OpKind k = slow;
    if (!mn.has_lazy_component())
        k = plain;
    else if (!mn.has_lazy_ns() && (mn.valid_dynamic_name() || frame.static_init))
        k = runtime_name;
    Op op = blank[static_cast<size_t>(k)];
    op.set_word_value(reinterpret_cast<uintptr_t>(m.get()));
    return op;
}

Result<Translated> Translator::translate(const sa::Op& op) {
    using K = sa::OpCode;
    auto one = [](Op o) { return Translated{o, std::nullopt}; };
    // Most instructions are translated one to one.
    if (DirectFn f = DIRECT[static_cast<uint8_t>(op.kind())]) return one(VINDLE_TRY(f(*this, op)));
    // A conditional branch in two ops.
    if (const CompareBranch* c = compare_branch_of(op.kind())) {
        std::optional<int32_t> offset = branch_offset(op);
        if (!offset) fatal("A compare-and-branch instruction without an offset");
        return branch_ops(c, OpKind::Nop, *offset);
    }
    switch (op.kind()) {
        case K::GetLex: {
            auto m = VINDLE_TRY(multiname(op.get<sa::ops::GetLex>().index.value));
            return Translated{Op::with_multiname(OpKind::FindPropStrict, m),
                              Op::with_multiname(OpKind::GetProperty, m)};
        }
        case K::GetGlobalScope:
            if (frame.outer_scope_depth > 0) return one(Op::with_word(OpKind::GetOuterScope, 0));
            return one(Op::with_word(OpKind::GetScopeObject, 0));
        case K::GetGlobalSlot: {
            Op scope = frame.outer_scope_depth > 0 ? Op::with_word(OpKind::GetOuterScope, 0)
                                                   : Op::with_word(OpKind::GetScopeObject, 0);
            return Translated{scope,
                              Op::with_word(OpKind::GetSlot, op.get<sa::ops::GetGlobalSlot>().index - 1)};
        }
        case K::CallSuperVoid: {
            const auto& s = op.get<sa::ops::CallSuperVoid>();
            auto m = VINDLE_TRY(multiname(s.index.value));
            return Translated{Op::with_args_multiname(OpKind::CallSuper, s.num_args, m), Op(OpKind::Pop)};
        }
        case K::GetProperty:
            return one(
                VINDLE_TRY(property(OpKind::GetProperty, OpKind::GetPropertyRuntimeName,
                                    OpKind::GetPropertySlow, op.get<sa::ops::GetProperty>().index.value)));
        case K::SetProperty:
            return one(
                VINDLE_TRY(property(OpKind::SetProperty, OpKind::SetPropertyRuntimeName,
                                    OpKind::SetPropertySlow, op.get<sa::ops::SetProperty>().index.value)));
        case K::ConvertB: return one(Op(OpKind::CoerceB));
        case K::ConvertD: return one(Op(OpKind::CoerceD));
        case K::ConvertI: return one(Op(OpKind::CoerceI));
        case K::ConvertU: return one(Op(OpKind::CoerceU));
        case K::PushByte:
            return one(Op::with_i32(OpKind::PushInt, static_cast<int8_t>(op.get<sa::ops::PushByte>().value)));
        case K::PushShort:
            return one(
                Op::with_i32(OpKind::PushInt, static_cast<int16_t>(op.get<sa::ops::PushShort>().value)));
        case K::PushNaN: return one(Op::with_f64(OpKind::PushDouble, PUSHNAN_VALUE));
        case K::Label: return one(Op(OpKind::Nop));
        case K::NewActivation: return one(Op::with_class(OpKind::NewActivation, activation_class));
        case K::NewClass:
            return one(Op::with_class(
                OpKind::NewClass, VINDLE_TRY(unit.load_class(op.get<sa::ops::NewClass>().index.value, act))));
        case K::LookupSwitch: {
            // The raw offsets (from the lookupswitch itself) for now.
            const auto& s = *op.get<sa::ops::LookupSwitch>().lookupswitch;
            auto record = act.gc().alloc<LookupSwitchData>();
            record->default_target = static_cast<size_t>(int64_t{s.default_offset});
            record->case_targets.reserve(s.case_offsets.size());
            for (int32_t c : s.case_offsets) record->case_targets.push_back(static_cast<size_t>(int64_t{c}));
            return one(Op::with_switch(record));
        }
        case K::CallMethod: fatal("callmethod reached translation");
        default: break;
    }
    fatal("An ABC instruction without translation");
}

Result<bool> Translator::translate_u30(U30Step step, OpKind kind, uint8_t opcode, uint32_t a, uint32_t b,
                                       Op* out) {
    switch (step) {
        case U30Step::GetLex: {
            // What `check_operands` refuses, then the translation.
            auto m = VINDLE_TRY(multiname(a));
            if (m->m.has_lazy_component()) return fail(make_error_1078(act));
            out[0] = Op::with_multiname(OpKind::FindPropStrict, m);
            out[1] = Op::with_multiname(OpKind::GetProperty, m);
            return true;
        }
        case U30Step::GetProperty:
            out[0] = VINDLE_TRY(
                property(OpKind::GetProperty, OpKind::GetPropertyRuntimeName, OpKind::GetPropertySlow, a));
            return false;
        case U30Step::SetProperty:
            out[0] = VINDLE_TRY(
                property(OpKind::SetProperty, OpKind::SetPropertyRuntimeName, OpKind::SetPropertySlow, a));
            return false;
        case U30Step::NewClass:
            out[0] = Op::with_class(OpKind::NewClass, VINDLE_TRY(unit.load_class(a, act)));
            return false;
        // The usual layouts in line: a pool entry the first operand names (and
        // the argument count the second gives), as `direct` reads them.
        case U30Step::Multiname: {
            const gc::Gc<MultinameData> m = VINDLE_TRY(multiname(a));
            out[0] = blank[static_cast<size_t>(kind)];
            out[0].set_word_value(reinterpret_cast<uintptr_t>(m.get()));
            return false;
        }
        case U30Step::ArgsMultiname:
            out[0] = Op::with_args_multiname(kind, b, VINDLE_TRY(multiname(a)));
            return false;
        case U30Step::String: {
            const gc::Gc<common::AvmStringRepr> text = VINDLE_TRY(string(a));
            out[0] = blank[static_cast<size_t>(kind)];
            out[0].set_word_value(reinterpret_cast<uintptr_t>(text.get()));
            return false;
        }
        case U30Step::Class: {
            const gc::Gc<ClassData> cls = VINDLE_TRY(lookup_class(act, unit, a));
            out[0] = blank[static_cast<size_t>(kind)];
            out[0].set_word_value(reinterpret_cast<uintptr_t>(cls.get()));
            return false;
        }
        case U30Step::Table: break;
    }
    if (U30Fn f = DIRECT_TABLE.u30_fns[opcode]) {
        out[0] = VINDLE_TRY(f(*this, a, b));
        return false;
    }
    fatal("An ABC instruction of u30 operands without translation");
}

std::array<OneByte, 256> make_one_byte() {
    using K = sa::OpCode;
    using Form = OneByte::Form;
    std::array<OneByte, 256> out{};
    for (unsigned b = 0; b < 256; ++b) {
        OneByte& e = out[b];
        const uint8_t bytes[2] = {static_cast<uint8_t>(b), 0x05};
        sa::read::Reader one(std::span<const uint8_t>(bytes, 1));
        auto op = sa::read::read_op(one);
        if (!op || !one.empty()) {
            // Forms of two bytes: one operand that a single byte holds.
            sa::read::Reader two(std::span<const uint8_t>(bytes, 2));
            op = sa::read::read_op(two);
            if (!op || !two.empty()) continue;
            K k = op->kind();
            OpKind kind = KIND_OF_SOURCE[static_cast<uint8_t>(k)];
            switch (k) {
                case K::GetLocal:
                case K::SetLocal:
                case K::Kill:
                case K::IncLocal:
                case K::IncLocalI:
                case K::DecLocal:
                case K::DecLocalI: e.form = Form::Register; break;
                case K::PushByte:
                case K::PushShort: e.form = Form::Byte; break;
                case K::GetScopeObject: e.form = Form::Scope; break;
                case K::GetSlot:
                case K::SetSlot: e.form = Form::Slot; break;
                default: continue;
            }
            // Only the kind is read; the operand comes from the code.
            auto make = [&](uint32_t operand) {
                switch (e.form) {
                    case Form::Register: return Op::with_n(kind, operand);
                    case Form::Byte:
                        return Op::with_i32(OpKind::PushInt, k == K::PushShort
                                                                 ? int32_t{static_cast<int16_t>(operand)}
                                                                 : int32_t{static_cast<int8_t>(operand)});
                    case Form::Slot: return Op::with_word(kind, operand == 0 ? 0 : operand - 1);
                    default: return Op::with_word(kind, operand);
                }
            };
            e.op = make(0);
            // (The table lives as long as the forms: both are made once.)
            auto* ops = new std::array<Op, 0x80>;
            for (uint32_t operand = 0; operand < 0x80; ++operand) (*ops)[operand] = make(operand);
            e.by_operand = ops->data();
            e.two = true;
            e.cannot_throw = cannot_throw(*op);
            e.ends_path = ends_path(k);
            e.usable = true;
            continue;
        }
        K k = op->kind();
        e.cannot_throw = cannot_throw(*op);
        e.ends_path = ends_path(k);
        if (const auto* g = op->get_if<sa::ops::GetLocal>()) {
            e.reg = static_cast<uint8_t>(g->index);
            e.op = Op::with_n(OpKind::GetLocal, g->index);
            e.usable = true;
            continue;
        }
        if (const auto* st = op->get_if<sa::ops::SetLocal>()) {
            e.reg = static_cast<uint8_t>(st->index);
            e.op = Op::with_n(OpKind::SetLocal, st->index);
            e.usable = true;
            continue;
        }
        switch (k) {
            case K::ConvertB:
                e.op = Op(OpKind::CoerceB);
                e.usable = true;
                continue;
            case K::ConvertD:
                e.op = Op(OpKind::CoerceD);
                e.usable = true;
                continue;
            case K::ConvertI:
                e.op = Op(OpKind::CoerceI);
                e.usable = true;
                continue;
            case K::ConvertU:
                e.op = Op(OpKind::CoerceU);
                e.usable = true;
                continue;
            case K::Label:
                e.op = Op(OpKind::Nop);
                e.usable = true;
                continue;
            case K::PushNaN:
                e.op = Op::with_f64(OpKind::PushDouble, PUSHNAN_VALUE);
                e.usable = true;
                continue;
            case K::GetGlobalScope:
                e.op = Op::with_word(OpKind::GetScopeObject, 0);
                e.form = Form::Global;
                e.usable = true;
                continue;
            case K::NewActivation:
                e.op = Op::with_class(OpKind::NewActivation, gc::Gc<ClassData>());
                e.form = Form::Activation;
                e.usable = true;
                continue;
            default: break;
        }
        // Other instructions written out by hand, or with operand checks, decode.
        if (!DIRECT_TABLE.has[static_cast<uint8_t>(k)] || CHECKED_OPERANDS[static_cast<uint8_t>(k)]) continue;
        OpKind kind = KIND_OF_SOURCE[static_cast<uint8_t>(k)];
        switch (op_info(kind).layout) {
            case OpLayout::NONE: e.op = Op(kind); break;
            case OpLayout::BOTH_INT: e.op = Op::both_int(kind, false); break;
            case OpLayout::NOT_NULL: e.op = Op::not_null(kind, false); break;
            case OpLayout::RETURN_TYPE:
                e.op = Op::with_class(kind, gc::Gc<ClassData>());
                e.form = Form::ReturnType;
                break;
            default: continue;
        }
        e.usable = true;
    }
    return out;
}

std::array<U30Form, 256> make_u30_forms() {
    using K = sa::OpCode;
    std::array<U30Form, 256> out{};
    for (unsigned b = 0; b < 256; ++b) {
        uint8_t count = U30_COUNTS[b];
        if (count == 0) continue;
        auto k = static_cast<K>(b);
        bool by_hand = k == K::GetLex || k == K::GetProperty || k == K::SetProperty || k == K::NewClass;
        if (!by_hand && (!DIRECT_TABLE.u30_fns[b] || CHECKED_OPERANDS[b])) continue;
        // Each operand in two bytes: the decoder must read exactly them.
        const uint8_t bytes[5] = {static_cast<uint8_t>(b), 0x81, 0x01, 0x82, 0x01};
        sa::read::Reader r(std::span<const uint8_t>(bytes, size_t{1} + 2 * count));
        auto op = sa::read::read_op(r);
        if (!op || !r.empty() || op->kind() != k) continue;
        U30Form& f = out[b];
        f.count = count;
        f.step = U30_STEPS[b];
        f.kind = KIND_OF_SOURCE[b];
        f.cannot_throw = cannot_throw(*op);
        f.ends_path = ends_path(k);
        f.usable = true;
    }
    return out;
}

std::array<BranchForm, 256> make_branch_forms() {
    std::array<BranchForm, 256> out{};
    for (unsigned b = 0; b < 256; ++b) {
        const auto k = static_cast<sa::OpCode>(b);
        const CompareBranch* compare = compare_branch_of(k);
        const bool direct = DIRECT_TABLE.has[b] && op_info(KIND_OF_SOURCE[b]).layout == OpLayout::TARGET;
        if (!compare && !direct) continue;
        // Offsets of every sign and size: the decoder must read each as
        // `s24_at` does, from exactly four bytes.
        BranchForm f;
        std::optional<bool> forward, back;
        bool agrees = true;
        for (int32_t offset : {0, 1, -1, 0x7FFFFF, -0x800000, 0x123456, -0x123456}) {
            const auto u = static_cast<uint32_t>(offset);
            const uint8_t bytes[4] = {static_cast<uint8_t>(b), static_cast<uint8_t>(u),
                                      static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16)};
            sa::read::Reader r{std::span<const uint8_t>(bytes, 4)};
            auto op = sa::read::read_op(r);
            if (!op || !r.empty() || op->kind() != k || branch_offset(*op) != offset ||
                s24_at(bytes + 1) != offset) {
                agrees = false;
                break;
            }
            // Whether it can throw may turn on the offset's sign alone.
            std::optional<bool>& seen = offset >= 0 ? forward : back;
            if (seen && *seen != cannot_throw(*op)) {
                agrees = false;
                break;
            }
            seen = cannot_throw(*op);
        }
        if (!agrees) continue;
        f.cannot_throw_forward = *forward;
        f.cannot_throw_back = *back;
        f.ends_path = ends_path(k);
        f.compare = compare;
        f.branch = direct ? KIND_OF_SOURCE[b] : OpKind::Nop;
        f.usable = true;
        out[b] = f;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Ranges found by the points they contain.

// Half-open ranges [from, to), each given out once: to the first `take` of a
// point inside it. A body may hold many handlers over long code, so each
// range costs a logarithmic step, never a scan per instruction.
class RangeTaker {
public:
    // The handlers' ranges [from, to), none given out yet. (Made again in
    // the same room for each body with handlers: what an earlier body left
    // is all written over.)
    void reset(const std::vector<sa::Exception>& exceptions) {
        ranges_.clear();
        for (const auto& e : exceptions) ranges_.emplace_back(e.from_offset, e.to_offset);
        order_.resize(ranges_.size());
        for (size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<uint32_t>(i);
        std::stable_sort(order_.begin(), order_.end(),
                         [&](uint32_t a, uint32_t b) { return ranges_[a].first < ranges_[b].first; });
        froms_.clear();
        for (uint32_t i : order_) froms_.push_back(ranges_[i].first);
        size_ = 1;
        while (size_ < order_.size()) size_ *= 2;
        max_to_.assign(2 * size_, 0);
        for (size_t i = 0; i < order_.size(); ++i) max_to_[size_ + i] = ranges_[order_[i]].second;
        for (size_t i = size_; i-- > 1;) max_to_[i] = std::max(max_to_[2 * i], max_to_[2 * i + 1]);
    }

    // Whether a range not given out yet may contain `point`. Most points lie
    // before every range or past every range still to give out (once each
    // is given out, all of them).
    bool may_hold(uint64_t point) const {
        return !order_.empty() && point >= froms_.front() && max_to_[1] > point;
    }

    // The ranges not given out yet that contain `point`, in their original order.
    const std::vector<uint32_t>& take(uint64_t point) {
        // No search where none can.
        if (!may_hold(point)) [[likely]] {
            found_.clear();
            return found_;
        }
        return search(point);
    }

private:
    [[gnu::noinline]] const std::vector<uint32_t>& search(uint64_t point) {
        found_.clear();
        size_t below =
            static_cast<size_t>(std::upper_bound(froms_.begin(), froms_.end(), point) - froms_.begin());
        if (below > 0 && !order_.empty()) descend(1, 0, size_, below, point);
        std::sort(found_.begin(), found_.end());
        return found_;
    }

    // Gives out the ranges under `node` (covering sorted positions [lo, hi))
    // among the first `below` whose end lies past `point`.
    void descend(size_t node, size_t lo, size_t hi, size_t below, uint64_t point) {
        if (lo >= below || max_to_[node] <= point) return;
        if (hi - lo == 1) {
            found_.push_back(order_[lo]);
            max_to_[node] = 0;
            return;
        }
        size_t mid = lo + (hi - lo) / 2;
        descend(2 * node, lo, mid, below, point);
        descend(2 * node + 1, mid, hi, below, point);
        max_to_[node] = std::max(max_to_[2 * node], max_to_[2 * node + 1]);
    }

    std::vector<std::pair<uint64_t, uint64_t>> ranges_;
    std::vector<uint32_t> order_;  // range indices by `from`
    std::vector<uint64_t> froms_;  // their `from`s, sorted
    std::vector<uint64_t> max_to_;
    size_t size_ = 1;
    std::vector<uint32_t> found_;
};

// ---------------------------------------------------------------------------
// The walk over the code bytes.

// (`End` marks the byte past the code. The two that stop a path, `First`
// and `End`, come last, so that one comparison finds both.)
enum class Cell : uint8_t { Unvisited, Inside, Second, First, End };

// Marks an instruction's bytes: most are a few bytes long, stored one by one
// rather than through a call.
[[gnu::always_inline]] inline void mark_inside(Cell* c, size_t n) {
    switch (n) {
        case 4: c[3] = Cell::Inside; [[fallthrough]];
        case 3: c[2] = Cell::Inside; [[fallthrough]];
        case 2: c[1] = Cell::Inside; [[fallthrough]];
        case 1: c[0] = Cell::Inside; return;
        default: std::fill_n(c, n, Cell::Inside); return;
    }
}

// Ops the walk decoded one after another at rising offsets: entries
// `first` to `first + count` of the decoded ops, at offsets `from` to `last`.
struct WalkRun {
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t from = 0;
    uint32_t last = 0;
};

// Whether an offset is queued: a byte that is not a character type, so
// that storing one leaves the compiler free to keep what it loaded before.
enum class WalkQueued : uint8_t { No, Yes };

// The working vectors of one verification (optimizer::ScratchLease).
struct Scratch {
    std::vector<Cell> cells;
    std::vector<uint32_t> op_at;
    std::vector<Op> decoded;
    // Room the ops are gathered in, in code order; only ever grown. What it
    // holds past the method being verified is never read.
    std::vector<Op> gathered;
    // The indices of the gathered ops the pass after the walk looks at, in
    // code order; only ever grown.
    std::vector<uint32_t> looked_at;
    std::vector<uint32_t> worklist;
    std::vector<WalkQueued> queued;
    std::vector<uint8_t> usable;
    // The gathered ops' offsets; only ever grown.
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> marked;
    std::vector<uint32_t> paths;
    std::vector<WalkRun> runs;
    std::vector<uint32_t> block_starts;
    std::vector<uint32_t> branch_targets;
    RangeTaker ranges;
    // For the passes after the typed one.
    optimizer::Blocks blocks;
    std::vector<uint8_t> targets;
    optimizer::NopRoom nop_room;
    // The state the method's code starts in (its room kept).
    optimizer::AbstractState entry;

    // Nothing of a method stays behind: its ops point into its pools.
    // (`decoded`, `marked` and `gathered` keep their size from method to
    // method: a walk writes each entry before it is read, so what an
    // earlier method left there is never read.)
    void release() {
        entry.locals.clear();
        entry.stack.clear();
        entry.scope.clear();
    }
    // Sets past this many code bytes or ops are not kept.
    static constexpr size_t KEEP_LIMIT = size_t{1} << 16;
    bool worth_keeping() const {
        return cells.capacity() <= KEEP_LIMIT && decoded.size() <= KEEP_LIMIT &&
               gathered.size() <= KEEP_LIMIT && offsets.size() <= KEEP_LIMIT;
    }
};

struct Walk {
    Activation& act;
    Method method;
    std::span<const uint8_t> code;
    const std::vector<sa::Exception>& exceptions;
    Translator& translator;

    std::vector<Cell>& cells;
    // Room for the op index at each offset (sized by the walk, written by
    // `verify_method` from `marked`: the walk itself never reads it).
    std::vector<uint32_t>& op_at;
    std::vector<Op>& decoded;
    std::vector<uint32_t>& worklist;
    std::vector<WalkQueued>& queued;
    std::vector<uint8_t>& usable;
    // Every offset set to first or second, in walk order (a later
    // overlapping instruction may have taken one in since), beside the op
    // decoded there.
    std::vector<uint32_t>& marked;
    // Where each path the walk took begins in `decoded` (a path goes on from
    // a queued offset until an instruction that ends it or an offset
    // decoded before).
    std::vector<uint32_t>& paths;
    // The handlers' ranges: read only for a body with handlers, once `run`
    // set them up for its own.
    RangeTaker& ranges;
    // The entries of `decoded` and `marked` the walk wrote (the vectors are
    // room, only ever grown).
    size_t count = 0;
    // Every instruction decoded in full, none taken by the short forms (the
    // plain steps, which the tests and the fuzz target hold those against).
    bool plain = false;

    // Room for at least `need` entries of `decoded` and `marked`.
    [[gnu::noinline]] void grow_output(size_t need) {
        size_t room = std::max<size_t>({need, decoded.size() * 2, 64});
        decoded.resize(room);
        marked.resize(room);
    }

    void queue(uint64_t offset) {
        if (offset < code.size()) {
            if (queued[offset] == WalkQueued::Yes) return;
            queued[offset] = WalkQueued::Yes;
        }
        // An offset past the code is decoded like any other and gives 1020.
        worklist.push_back(static_cast<uint32_t>(offset));
    }

    [[gnu::noinline, gnu::cold]] Error decode_error(const sa::AbcParseError& e, uint32_t offset) {
        if (e.is_unexpected_eof()) return no_args(act, 1020);
        if (const auto* bad = std::get_if<sa::AbcParseError::IllegalOpcode>(&e.value))
            return make_error_1011(act, method, bad->opcode, offset);
        fatal("An ABC instruction that fails to decode for another reason");
    }

    // The instruction at `offset` and its length; the error of one that does
    // not decode is `decode_error`'s.
    sa::read::Result<sa::Op> read_at(uint32_t offset, size_t& length) const {
        sa::read::Reader r(code.subspan(offset));
        auto op = sa::read::read_op(r);
        length = code.size() - offset - r.remaining();
        if (op && length == 0) fatal("An ABC instruction of length 0");
        return op;
    }

    Result<sa::Op> decode_at(uint32_t offset, size_t& length) {
        auto op = read_at(offset, length);
        if (!op) return fail(decode_error(op.error(), offset));
        return std::move(*op);
    }

    // The op of a form that the method fixes (its return type, its outer
    // scopes, its activation class) into `out`; false for every other form,
    // and for newactivation in a method of no activation (whose error the
    // full steps give).
    bool method_form_op(const OneByte& one, Op& out) const {
        using Form = OneByte::Form;
        switch (one.form) {
            // (`one.op` is the op with no class yet: the class set in place.)
            case Form::ReturnType:
                out = one.op;
                out.set_word_value(reinterpret_cast<uintptr_t>(method->resolved_return.get()));
                return true;
            case Form::Global:
                out = Op::with_word(
                    translator.frame.outer_scope_depth > 0 ? OpKind::GetOuterScope : OpKind::GetScopeObject,
                    0);
                return true;
            case Form::Activation:
                if (!translator.activation_class) return false;
                out = one.op;
                out.set_word_value(reinterpret_cast<uintptr_t>(translator.activation_class.get()));
                return true;
            default: return false;
        }
    }

    // The handlers whose ranges hold an instruction at `offset` that can
    // throw: each usable from then on, its target queued. (Once usable an
    // entry stays so and its handler queued: each is found once.)
    [[gnu::noinline]] void reach_handlers(uint32_t offset) {
        for (uint32_t e : ranges.take(offset)) {
            usable[e] = true;
            queue(exceptions[e].target_offset);
        }
    }

    [[gnu::noinline, gnu::cold]] Error bad_target() { return no_args(act, 1021); }

    // Whether the instruction at `target` is a label.
    [[gnu::noinline]] bool label_at(uint32_t target) {
        size_t length = 0;
        auto op = decode_at(target, length);
        return op && op->kind() == sa::OpCode::Label;
    }

    // The checks of a branch target (at `target`, `offset` from its
    // instruction): in line for one inside the code at no other
    // instruction's bytes that is queued already or lies ahead, else
    // `check_target_in_full`.
    [[gnu::always_inline]] Result<void> check_target(int64_t target, int64_t offset) {
        if (target >= 0 && target < static_cast<int64_t>(code.size())) [[likely]] {
            const auto at = static_cast<size_t>(target);
            const Cell c = cells[at];
            if (c != Cell::Inside && c != Cell::Second) {
                if (queued[at] == WalkQueued::Yes) return {};
                if (offset >= 0) {
                    queued[at] = WalkQueued::Yes;
                    worklist.push_back(static_cast<uint32_t>(target));
                    return {};
                }
            }
        }
        return check_target_in_full(target, offset);
    }

    [[gnu::noinline]] Result<void> check_target_in_full(int64_t target, int64_t offset) {
        if (target < 0 || target >= static_cast<int64_t>(code.size())) [[unlikely]]
            return fail(bad_target());
        const auto at = static_cast<size_t>(target);
        Cell c = cells[at];
        if (c == Cell::Inside || c == Cell::Second) [[unlikely]]
            return fail(bad_target());
        if (queued[at] == WalkQueued::Yes) return {};  // (what `queue` does then)
        // A backward branch to an offset not yet queued must land on a label.
        if (offset < 0 && !label_at(static_cast<uint32_t>(target))) return fail(bad_target());
        queued[at] = WalkQueued::Yes;
        worklist.push_back(static_cast<uint32_t>(target));
        return {};
    }

    // The steps for an instruction decoded in full at `offset`: its ops, its
    // length into `length` and whether it ends the path into `ends` (the
    // caller marks and emits the ops).
    [[gnu::noinline]] Result<Translated> full_step(uint32_t offset, size_t& length, bool& ends) {
        auto read = read_at(offset, length);
        if (!read) [[unlikely]]
            return fail(decode_error(read.error(), offset));
        const sa::Op& op = *read;
        size_t next = offset + length;

        // Once usable an entry stays so and its handler queued: each
        // is found once.
        if (!exceptions.empty() && !cannot_throw(op)) {
            reach_handlers(offset);
        }

        if (auto d = branch_offset(op)) {
            VINDLE_TRY_VOID(check_target(static_cast<int64_t>(next) + *d, *d));
        } else if (const auto* sw = op.get_if<sa::ops::LookupSwitch>()) {
            const auto& s = *sw->lookupswitch;
            VINDLE_TRY_VOID(check_target(int64_t{offset} + s.default_offset, s.default_offset));
            for (int32_t c : s.case_offsets) VINDLE_TRY_VOID(check_target(int64_t{offset} + c, c));
        }

        mark_inside(cells.data() + offset, length);

        if (CHECKED_OPERANDS[static_cast<uint8_t>(op.kind())]) VINDLE_TRY_VOID(translator.check_operands(op));
        Translated t = VINDLE_TRY(translator.translate(op));
        ends = ends_path(op.kind());
        return t;
    }

    Result<void> run() {
        size_t len = code.size();
        // (Tables of no usable form on the plain steps.)
        static const std::array<ByteForms, 256> no_forms{};
        const ByteForms* const forms = plain ? no_forms.data() : byte_forms().data();
        static_assert(static_cast<uint8_t>(Cell::Unvisited) == 0);
        optimizer::fill_room(cells, len + 1, 0);
        cells[len] = Cell::End;
        // Read only at offsets that hold an op (first or second cells), each
        // written from this walk's `marked`: no fill needed.
        if (op_at.size() < len) op_at.resize(len);
        optimizer::fill_room(queued, len, 0);
        optimizer::fill_room(usable, exceptions.size(), 0);
        worklist.clear();
        paths.clear();
        // Not resized during the walk.
        Cell* cell = cells.data();
        count = 0;
        if (decoded.size() < 64 || marked.size() != decoded.size()) grow_output(64);
        if (!exceptions.empty()) {
            ranges.reset(exceptions);
            return walk_paths<true>(forms, cell);
        }
        return walk_paths<false>(forms, cell);
    }

    // The paths from offset 0 on, over the tables `run` set up; made once
    // for a method with handlers and once for one without (most of them),
    // which needs none of the handler steps.
    template <bool HANDLERS>
    Result<void> walk_paths(const ByteForms* const forms, Cell* const cell) {
        const size_t len = code.size();
        // The ops decoded and the offsets they were decoded at, written
        // through plain pointers: `emit` stores one of each.
        // (Cursors past the last of each, rather than a count: one step
        // each an op.)
        Op* out_op = decoded.data();
        uint32_t* out_offset = marked.data();
        Op* room_end = out_op + decoded.size();
        auto written = [&] { return static_cast<size_t>(out_op - decoded.data()); };
        auto grow = [&](size_t need) {
            const size_t n = written();
            grow_output(need);
            out_op = decoded.data() + n;
            out_offset = marked.data() + n;
            room_end = decoded.data() + decoded.size();
        };
        // (Room for the path's ops is made where the path begins.)
        auto emit = [&](const Op& op, uint32_t at_offset) __attribute__((always_inline)) {
            *out_op++ = op;
            *out_offset++ = at_offset;
        };
        const uint8_t* bytes = code.data();
        constexpr bool handlers = HANDLERS;
        const uint32_t num_locals = translator.body.num_locals;
        // A register form's operand fits below both.
        const uint32_t register_limit = std::min<uint32_t>(num_locals, 0x80);
        worklist.push_back(0);
        while (!worklist.empty()) {
            size_t offset = worklist.back();
            worklist.pop_back();
            paths.push_back(static_cast<uint32_t>(written()));
            // (Only a handler's target can lie past the code. Along a path
            // each instruction lies within the code, so the path stops at the
            // byte past it at the latest, which the cells mark.)
            if (offset >= len) [[unlikely]]
                return fail(no_args(act, 1020));
            // A path decodes its instructions at rising offsets, each of at
            // least a byte, and an instruction of two ops takes at least two:
            // it gives at most one op a byte from where it begins to the end
            // of the code.
            if (static_cast<size_t>(room_end - out_op) < len - offset) [[unlikely]]
                grow(written() + len - offset);
            while (true) {
                // What the steps below do, for a run of instructions of one
                // byte of a fixed op (most of most bodies), in a loop of its
                // own: the rest of the steps leave it nothing to keep.
                const ByteForms* found;
                while (true) {
                    if (const Cell c = cell[offset]; c >= Cell::First) [[unlikely]] {
                        if (c == Cell::First) goto path_done;
                        return fail(no_args(act, 1020));  // past the code
                    }
                    found = forms + bytes[offset];
                    const OneByte& one = found->one;
                    if (found->fixed_register >= num_locals) break;
                    if (handlers && !one.cannot_throw && ranges.may_hold(offset)) {
                        reach_handlers(offset);
                    }
                    cell[offset] = Cell::First;
                    emit(one.op, offset);
                    ++offset;
                }

                // The rest by the byte's way: the step of its first usable
                // form, found by one jump for all of them; a step that
                // declines goes on to the forms after its own.
                const ByteForms& at = *found;
                const OneByte& one = at.one;
                const U30Form& form = at.u30;
                const BranchForm& branch = at.branch;
                // A one- or two-byte form's op taken (`length` its bytes):
                // whether it ends the path.
                auto take_one = [&](const Op& op, size_t length) __attribute__((always_inline)) {
                    if (handlers && !one.cannot_throw && ranges.may_hold(offset)) {
                        reach_handlers(offset);
                    }
                    if (length == 2) cell[offset + 1] = Cell::Inside;
                    cell[offset] = Cell::First;
                    emit(op, offset);
                    offset += length;
                    return one.ends_path;
                };
                // A u30 form's step, `STEP` and `COUNT` fixed by the way:
                // 0 where an operand needs the decoder, else 1, or 2 where the
                // op ends the path.
                auto take_u30 = [&](auto step, auto count) __attribute__((always_inline))->Result<unsigned> {
                    constexpr U30Step STEP = decltype(step)::value;
                    constexpr unsigned COUNT = decltype(count)::value;
                    uint32_t a = 0, b = 0;
                    const size_t na = short_u30(bytes + offset + 1, bytes + len, a);
                    if (na == 0) return 0u;
                    size_t nb = 0;
                    if constexpr (COUNT == 2) {
                        nb = short_u30(bytes + offset + 1 + na, bytes + len, b);
                        if (nb == 0) return 0u;
                    }
                    const size_t length = 1 + na + nb;
                    if (handlers && !form.cannot_throw && ranges.may_hold(offset)) {
                        reach_handlers(offset);
                    }
                    mark_inside(cell + offset, length);
                    bool two =
                        VINDLE_TRY(translator.translate_u30(STEP, form.kind, bytes[offset], a, b, out_op));
                    cell[offset] = Cell::First;
                    ++out_op;
                    *out_offset++ = static_cast<uint32_t>(offset);
                    if (two) {
                        cell[offset + 1] = Cell::Second;
                        ++out_op;
                        *out_offset++ = static_cast<uint32_t>(offset + 1);
                    }
                    if (form.ends_path) return 2u;
                    offset += length;
                    return 1u;
                };
                using Way = ByteForms::Way;
#define VINDLE_WALK_U30(STEP, COUNT)                                                                       \
    {                                                                                                      \
        const unsigned taken = VINDLE_TRY(                                                                 \
            take_u30(std::integral_constant<U30Step, STEP>{}, std::integral_constant<unsigned, COUNT>{})); \
        if (taken == 1) continue;                                                                          \
        if (taken == 2) goto path_done;                                                                    \
        goto branch_form;                                                                                  \
    }
                Way way = at.way;
            dispatch:
                switch (way) {
                    case Way::Full: goto full;
                    case Way::OneFixed:
                        if (one.reg >= num_locals) goto after_one;
                        if (take_one(one.op, 1)) goto path_done;
                        continue;
                    // (The operand below 0x80 and the register count; from 1
                    // to 0x7F; below 0x80.)
                    case Way::OneRegister:
                        if (offset + 1 >= len || bytes[offset + 1] >= register_limit) goto after_one;
                        if (take_one(one.by_operand[bytes[offset + 1]], 2)) goto path_done;
                        continue;
                    case Way::OneSlot:
                        if (offset + 1 >= len || static_cast<uint8_t>(bytes[offset + 1] - 1) >= 0x7F)
                            goto after_one;
                        if (take_one(one.by_operand[bytes[offset + 1]], 2)) goto path_done;
                        continue;
                    case Way::OneOperand:
                        if (offset + 1 >= len || bytes[offset + 1] >= 0x80) goto after_one;
                        if (take_one(one.by_operand[bytes[offset + 1]], 2)) goto path_done;
                        continue;
                    case Way::OneMethod: {
                        Op quick;
                        if (!method_form_op(one, quick)) goto after_one;
                        if (take_one(quick, 1)) goto path_done;
                        continue;
                    }
                    case Way::U30Table1: VINDLE_WALK_U30(U30Step::Table, 1)
                    case Way::U30Table2: VINDLE_WALK_U30(U30Step::Table, 2)
                    case Way::U30GetLex: VINDLE_WALK_U30(U30Step::GetLex, 1)
                    case Way::U30GetProperty: VINDLE_WALK_U30(U30Step::GetProperty, 1)
                    case Way::U30SetProperty: VINDLE_WALK_U30(U30Step::SetProperty, 1)
                    case Way::U30NewClass: VINDLE_WALK_U30(U30Step::NewClass, 1)
                    case Way::U30Multiname: VINDLE_WALK_U30(U30Step::Multiname, 1)
                    case Way::U30ArgsMultiname: VINDLE_WALK_U30(U30Step::ArgsMultiname, 2)
                    case Way::U30String: VINDLE_WALK_U30(U30Step::String, 1)
                    case Way::U30Class: VINDLE_WALK_U30(U30Step::Class, 1)
                    case Way::Branch: goto branch_form;
                }
#undef VINDLE_WALK_U30
                fatal("A byte of no way");

            after_one:
                // The forms after a one- or two-byte form that declined (the
                // operand or the register count needs the full steps and
                // their errors).
                way = at.after_one;
                goto dispatch;

            branch_form:
                // The same for a branch, its offset read in place.
                if (branch.usable && size_t{offset} + 4 <= len) {
                    const int32_t d = s24_at(bytes + offset + 1);
                    const uint32_t next = offset + 4;
                    if (handlers && !(d >= 0 ? branch.cannot_throw_forward : branch.cannot_throw_back) &&
                        ranges.may_hold(offset)) {
                        reach_handlers(offset);
                    }
                    VINDLE_TRY_VOID(check_target(int64_t{next} + d, d));
                    mark_inside(cell + offset, 4);
                    // The ops `branch_ops` makes, from their blanks.
                    const Op* blank = translator.blank;
                    cell[offset] = Cell::First;
                    if (const CompareBranch* compare = branch.compare) {
                        Op to = blank[static_cast<size_t>(compare->branch)];
                        to.set_word_value(static_cast<uint64_t>(int64_t{d} - 1));
                        emit(blank[static_cast<size_t>(compare->compare)], offset);
                        cell[offset + 1] = Cell::Second;
                        emit(to, offset + 1);
                    } else {
                        Op to = blank[static_cast<size_t>(branch.branch)];
                        to.set_word_value(static_cast<uint64_t>(int64_t{d}));
                        emit(to, offset);
                    }
                    if (branch.ends_path) break;
                    offset = next;
                    continue;
                }

            full:
                // The rest decode in full (out of line: few do).
                size_t length = 0;
                bool ends = false;
                Translated t = VINDLE_TRY(full_step(offset, length, ends));
                cells[offset] = Cell::First;
                emit(t.first, offset);
                if (t.second) {
                    // Every instruction of two ops is longer than one byte.
                    if (length < 2) fatal("A two-op instruction of one byte");
                    cells[offset + 1] = Cell::Second;
                    emit(*t.second, offset + 1);
                }

                if (ends) break;
                offset = static_cast<uint32_t>(offset + length);
            }
        path_done:;
        }
        count = written();
        return {};
    }
};

// ---------------------------------------------------------------------------
// The catch scope class of a handler.

Value default_for_catch_type(gc::Gc<ClassData> type) {
    if (!type) return Value::undefined();
    if (!type->builtin_type) return Value::null();
    switch (*type->builtin_type) {
        case BuiltinType::Int:
        case BuiltinType::Uint: return Value::integer(0);
        case BuiltinType::Number: return Value::number(PUSHNAN_VALUE);
        case BuiltinType::Boolean: return Value::boolean(false);
        default: return Value::null();
    }
}

Result<gc::Gc<ClassData>> catch_scope_class(Activation& act, TranslationUnit& unit, uint32_t name_index,
                                            gc::Gc<ClassData> catch_type) {
    auto data = VINDLE_TRY(unit.pool_maybe_uninitialized_multiname(name_index, act));
    const Multiname& m = data->m;
    if (m.has_lazy_name() || m.has_lazy_ns() || m.is_attribute() || m.is_any_name())
        return fail(make_error_1107(act));
    // A name in an empty namespace set has no namespace to declare the slot in.
    if (m.namespace_set().len() == 0) return fail(make_error_1107(act));
    QName name(m.namespace_set().at(0), m.local_name());
    PropertyClass type = catch_type ? PropertyClass::of_class(catch_type) : PropertyClass();
    std::vector<Trait> traits;
    traits.push_back(Trait::slot(name, TraitKind::Slot, 1, type, default_for_catch_type(catch_type)));
    auto c = Class::custom_new(act.gc(), name, {}, Method(), std::move(traits));
    c->attributes = ClassAttributes::SEALED | ClassAttributes::FINAL;
    c->allocator = scriptobject_allocator;
    auto interfaces = Class::gather_interfaces(c, act);
    if (!interfaces || !Class::init_vtable_with_interfaces(c, act, std::move(*interfaces)))
        return fail(make_error_1107(act));
    return c;
}

// ---------------------------------------------------------------------------
// How an op of each kind names a register, as the test of a shared activation
// below reads it: not at all (or only to write it, or to name it for a
// debugger, which reads nothing), as a `GetLocal`, in `reg()`, or in `reg()`
// and the low word.
constexpr uint8_t ACTIVATION_NAMES_NO_REGISTER = 0, ACTIVATION_LOADS_REGISTER = 1,
                  ACTIVATION_NAMES_ONE_REGISTER = 2, ACTIVATION_NAMES_TWO_REGISTERS = 3;
constexpr std::array<uint8_t, OP_KIND_COUNT> make_activation_register_uses() {
    std::array<uint8_t, OP_KIND_COUNT> out{};
    for (size_t k = 0; k < OP_KIND_COUNT; ++k) {
        const unsigned named = optimizer::registers_named(op_info(static_cast<OpKind>(k)).layout);
        out[k] = named == 1   ? ACTIVATION_NAMES_ONE_REGISTER
                 : named == 2 ? ACTIVATION_NAMES_TWO_REGISTERS
                              : ACTIVATION_NAMES_NO_REGISTER;
    }
    for (OpKind k : {OpKind::SetLocal, OpKind::Kill, OpKind::Debug})
        out[static_cast<size_t>(k)] = ACTIVATION_NAMES_NO_REGISTER;
    out[static_cast<size_t>(OpKind::GetLocal)] = ACTIVATION_LOADS_REGISTER;
    return out;
}
constexpr std::array<uint8_t, OP_KIND_COUNT> ACTIVATION_REGISTER_USES = make_activation_register_uses();

// Whether no code can tell one activation of the method from another, so that
// every run of its `NewActivation` may push the same object: the ops (as
// translated, in code order) hand each new activation only to a scope push
// and to registers that are read only to be pushed as a scope again (a
// handler restoring the scopes), and nothing reads the scope stack by
// position or captures it (no `GetScopeObject`, `NewFunction` or
// `NewClass`). With an activation class of no traits (sealed, no prototype),
// a name lookup then passes the object by, and no op ever holds it as a
// value: it can be neither compared, nor passed on, nor written.
// `looked` holds the indices, in code order, of the ops of the kinds the
// pass after the walk looks at, among them every op of those four kinds.
bool activation_never_seen(const std::vector<Op>& ops, std::span<const uint32_t> looked) {
    // The registers an activation is stored into.
    std::vector<uint32_t> holders;
    const size_t n = ops.size();
    for (const uint32_t i : looked) {
        const OpKind k = ops[i].kind();
        if (k == OpKind::GetScopeObject || k == OpKind::NewFunction || k == OpKind::NewClass) return false;
        if (k != OpKind::NewActivation) continue;
        const auto kind_at = [&](size_t j) { return j < n ? ops[j].kind() : OpKind::Nop; };
        if (kind_at(i + 1) == OpKind::PushScope) continue;
        if (kind_at(i + 1) == OpKind::SetLocal) {
            holders.push_back(ops[i + 1].reg());
            continue;
        }
        if (kind_at(i + 1) == OpKind::Dup && kind_at(i + 2) == OpKind::SetLocal &&
            kind_at(i + 3) == OpKind::PushScope) {
            holders.push_back(ops[i + 2].reg());
            continue;
        }
        return false;
    }
    if (holders.empty()) return true;
    // (The receiver's register is read by ops that take the receiver from
    // it; an activation stored over it is left alone.)
    if (std::find(holders.begin(), holders.end(), 0u) != holders.end()) return false;
    const auto holds = [&](uint64_t r) {
        return std::find(holders.begin(), holders.end(), r) != holders.end();
    };
    const uint8_t* const uses = ACTIVATION_REGISTER_USES.data();
    for (size_t i = 0; i < n; ++i) {
        const Op& op = ops[i];
        switch (uses[static_cast<size_t>(op.kind())]) {
            case ACTIVATION_NAMES_NO_REGISTER: continue;
            case ACTIVATION_LOADS_REGISTER:
                if (holds(op.reg()) && (i + 1 >= n || ops[i + 1].kind() != OpKind::PushScope)) return false;
                continue;
            case ACTIVATION_NAMES_ONE_REGISTER:
                if (holds(op.reg())) return false;
                continue;
            default:
                if (holds(op.reg()) || holds(op.low_word())) return false;
                continue;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// The state the method's code starts in.

void entry_state(optimizer::AbstractState& s, const optimizer::CoreClasses& core, Method method,
                 uint32_t locals, size_t params, bool varargs, uint32_t max_stack, uint32_t max_scope) {
    s.locals.assign(locals, optimizer::OptValue::any());
    s.stack.clear();
    s.scope.clear();
    optimizer::OptValue receiver =
        optimizer::OptValue::of_class_not_null(method->bound_class ? method->bound_class : core.object);
    receiver.known = optimizer::OptValue::KNOWN_RECEIVER;
    s.locals[0] = receiver;
    for (size_t i = 0; i < params && i < method->resolved_params.size(); ++i)
        s.locals[i + 1] = optimizer::OptValue::of_class(method->resolved_params[i].param_type);
    if (varargs) s.locals[params + 1] = optimizer::OptValue::of_class_not_null(core.array);
    s.stack_limit = max_stack;
    s.scope_limit = max_scope;
}

// The walk's paths as runs of ops (`paths` gives where each begins among the
// `count` decoded ops, `marked` their offsets), sorted into code order.
// Gives whether every op decoded still holds its offset and the runs do not
// interleave, so that the runs' ops in turn are the ops in code order. (An
// instruction that takes in an op decoded before it starts below that op in
// another run, as offsets rise along a path; with the runs apart, that run
// lies wholly below the op's run, so the instruction takes in the first op
// of the op's run too, which is then no longer a first cell, unless an
// instruction was decoded there again, whose offset is then in two runs.)
// (Out of line: taken in line, it costs `verify_method` more than the call.)
[[gnu::noinline]] bool ops_in_runs(const std::vector<uint32_t>& paths, const uint32_t* marked, size_t count,
                                   const Cell* cell, std::vector<WalkRun>& runs) {
    runs.clear();
    for (size_t p = 0; p < paths.size(); ++p) {
        uint32_t first = paths[p];
        uint32_t end = p + 1 < paths.size() ? paths[p + 1] : static_cast<uint32_t>(count);
        if (end != first) runs.push_back(WalkRun{first, end - first, marked[first], marked[end - 1]});
    }
    if (runs.size() > 1)
        std::sort(runs.begin(), runs.end(),
                  [](const WalkRun& a, const WalkRun& b) { return a.from < b.from; });
    for (size_t k = 0; k < runs.size(); ++k) {
        if (cell[runs[k].from] != Cell::First) return false;
        if (k > 0 && runs[k].from <= runs[k - 1].last) return false;
    }
    return true;
}

// The op kinds the pass after the walk looks at: branches with byte
// offsets, the writes of a register, the ops that end a block, those
// that make an activation or read or capture the scope stack (which tell
// whether an activation may be shared), and object literals (which the
// literal pass looks for).
constexpr std::array<bool, OP_KIND_COUNT> make_looked_at_after_walk() {
    std::array<bool, OP_KIND_COUNT> out{};
    for (OpKind k :
         {OpKind::IfTrue, OpKind::IfFalse, OpKind::Jump, OpKind::LookupSwitch, OpKind::SetLocal, OpKind::Kill,
          OpKind::IncLocal, OpKind::IncLocalI, OpKind::DecLocal, OpKind::DecLocalI, OpKind::HasNext2,
          OpKind::NewActivation, OpKind::GetScopeObject, OpKind::NewFunction, OpKind::NewClass})
        out[static_cast<size_t>(k)] = true;
    out[static_cast<size_t>(OpKind::NewObject)] = true;
    for (size_t k = 0; k < OP_KIND_COUNT; ++k)
        if (optimizer::blocks_detail::ENDS_BLOCK[k]) out[k] = true;
    return out;
}
constexpr std::array<bool, OP_KIND_COUNT> LOOKED_AT_AFTER_WALK = make_looked_at_after_walk();

// The ops of an empty method's body, where no check of the steps below can
// fail on it: a lone returnvoid, or one after the receiver's scope push
// (getlocal_0, pushscope), with no handler. Those steps give the ops the
// walk decodes, the scope push dropped with the receiver's load where the
// optimizer runs (the receiver is never null and nothing reads the scope);
// none for any other body.
std::optional<std::vector<Op>> empty_body_ops(Method method, const sa::MethodBody& body, uint32_t max_scope,
                                              bool optimize) {
    if (!body.exceptions.empty()) return std::nullopt;
    const std::vector<uint8_t>& code = body.code;
    constexpr auto RETURN_VOID = static_cast<uint8_t>(sa::OpCode::ReturnVoid);
    constexpr uint8_t GET_LOCAL_0 = 0xD0;  // getlocal_0
    constexpr auto PUSH_SCOPE = static_cast<uint8_t>(sa::OpCode::PushScope);
    const std::array<OneByte, 256>& one_byte = one_byte_forms();
    const OneByte& ret = one_byte[RETURN_VOID];
    if (!ret.usable || ret.form != OneByte::Form::ReturnType) return std::nullopt;
    Op returned = Op::with_class(ret.op.kind(), method->resolved_return);
    if (code.size() == 1 && code[0] == RETURN_VOID) return std::vector<Op>{returned};
    if (code.size() != 3 || code[0] != GET_LOCAL_0 || code[1] != PUSH_SCOPE || code[2] != RETURN_VOID)
        return std::nullopt;
    // The receiver's push needs room on the stack and in the scope.
    if (body.max_stack == 0 || max_scope == 0 || body.num_locals == 0) return std::nullopt;
    const OneByte& load = one_byte[GET_LOCAL_0];
    const OneByte& push = one_byte[PUSH_SCOPE];
    if (!load.usable || load.form != OneByte::Form::Fixed || load.reg != 0 || !push.usable ||
        push.form != OneByte::Form::Fixed)
        return std::nullopt;
    if (optimize) return std::vector<Op>{returned};
    return std::vector<Op>{load.op, push.op, returned};
}

}  // namespace

namespace {

// `verify_method` into `out`, which the caller gives empty.
Result<void> verify_into(Activation& activation, Method method, const FrameShape& frame, VerifyPath path,
                         VerifiedMethodInfo& out) {
    TranslationUnit& unit = *method->unit;
    const sa::AbcFile& abc = unit.abc();
    if (!method->body || *method->body >= abc.method_bodies.size() ||
        method->abc_method >= abc.methods.size())
        fatal("Cannot verify non-native method without body!");
    const sa::MethodBody& body = abc.method_bodies[*method->body];
    const sa::Method& abc_method = abc.methods[method->abc_method];

    // The header.
    size_t params = abc_method.params.size();
    if (params >= body.num_locals) return fail(make_error_1107(activation));
    bool varargs = abc_method.flags.contains(NEED_ARGUMENTS) || abc_method.flags.contains(NEED_REST);
    if (params + 1 + (varargs ? 1 : 0) > body.num_locals)
        return fail(make_error_1025(activation, static_cast<uint32_t>(params + 1)));
    if (body.code.empty()) return fail(make_error_1043(activation));
    gc::Gc<ClassData> activation_class;
    if (abc_method.flags.contains(NEED_ACTIVATION))
        activation_class = VINDLE_TRY(Class::for_activation(activation, unit, method, body));
    if (!method->resolved) fatal("Verifying a method whose signature is not resolved");
    uint32_t max_scope =
        body.max_scope_depth > body.init_scope_depth ? body.max_scope_depth - body.init_scope_depth : 0;
    if (path == VerifyPath::Direct) {
        if (auto ops = empty_body_ops(method, body, max_scope, activation.avm2().optimizer_enabled)) {
            out.ops = std::move(*ops);
            return {};
        }
    }

    // The walk.
    Translator translator{activation, unit, method, abc_method, body, frame, activation_class};
    optimizer::ScratchLease<Scratch> lease;
    Scratch& scratch = *lease;
    Walk walk{activation,     method,         body.code,       body.exceptions,  translator,
              scratch.cells,  scratch.op_at,  scratch.decoded, scratch.worklist, scratch.queued,
              scratch.usable, scratch.marked, scratch.paths,   scratch.ranges};
    walk.plain = path == VerifyPath::Reference;
    VINDLE_TRY_VOID(walk.run());

    // The ops in code order, and the op index at each offset.
    size_t len = body.code.size();
    // The offset of each op, in room kept from method to method (only ever
    // grown: each entry up to the op count is written before it is read).
    std::span<const uint32_t> offsets;
    std::vector<uint32_t>& index_at = walk.op_at;
    // Only offsets whose cell is first or second hold an op (not one that
    // held an instruction start before an overlapping instruction took it
    // in); `index_at` is meaningful at those alone.
    const Cell* cell = walk.cells.data();
    uint32_t looked = 0;
    auto holds_op = [cell](size_t k) { return cell[k] == Cell::First || cell[k] == Cell::Second; };
    {
        // Gathered through plain pointers into room kept from method to
        // method (each cell holding an op names an op of its own, so there
        // are at most as many as were decoded), then copied out at once.
        const size_t decoded = walk.count;
        std::vector<Op>& gathered = scratch.gathered;
        if (gathered.size() < decoded) gathered.resize(decoded);
        if (scratch.offsets.size() < decoded)
            scratch.offsets.resize(std::max(decoded, 2 * scratch.offsets.size()));
        Op* to = gathered.data();
        uint32_t* offset_of = scratch.offsets.data();
        uint32_t* at = index_at.data();
        const Op* from = walk.decoded.data();
        uint32_t taken = 0;
        if (scratch.looked_at.size() < decoded) scratch.looked_at.resize(decoded);
        uint32_t* look = scratch.looked_at.data();
        auto take = [&](uint32_t k) {
            if (holds_op(k)) {
                const Op& op = from[at[k]];
                to[taken] = op;
                // (Written at every op and kept where the op is one looked
                // at: no branch on the op's kind.)
                look[looked] = taken;
                looked += LOOKED_AT_AFTER_WALK[static_cast<size_t>(op.kind())];
                at[k] = taken;
                offset_of[taken] = k;
                ++taken;
            }
        };
        const uint32_t* marked = scratch.marked.data();
        std::vector<WalkRun>& runs = scratch.runs;
        const auto in_walk_order = [](const WalkRun& a, const WalkRun& b) { return a.first < b.first; };
        // A walk whose first path decoded every op (each later one met an
        // offset decoded before at once) decoded them at rising offsets, none
        // taken in by another instruction: they are in code order.
        const std::vector<uint32_t>& paths = scratch.paths;
        const bool one_run = path == VerifyPath::Direct && (paths.size() == 1 || paths[1] == decoded);
        if (!one_run && (path == VerifyPath::Reference || !ops_in_runs(paths, marked, decoded, cell, runs))) {
            // Every cell in turn: where an instruction took in one decoded
            // before it, only the cells tell which ops stay. (The last op
            // decoded at an offset is the one its cell means.)
            for (uint32_t k = 0; k < decoded; ++k) at[marked[k]] = k;
            for (size_t k = 0; k < len; ++k) take(static_cast<uint32_t>(k));
            out.ops.assign(to, to + taken);
        } else if (one_run || std::is_sorted(runs.begin(), runs.end(), in_walk_order)) {
            // Code walked in order: the ops are in code order already, each
            // at the index it was decoded at.
            uint32_t seen = 0;
            for (uint32_t k = 0; k < decoded; ++k) {
                at[marked[k]] = k;
                look[seen] = k;
                seen += LOOKED_AT_AFTER_WALK[static_cast<size_t>(from[k].kind())];
            }
            looked = seen;
            out.ops.assign(from, from + decoded);
            std::copy(marked, marked + decoded, offset_of);
            taken = static_cast<uint32_t>(decoded);
        } else {
            // The runs in code order (ops and offsets copied a run at a
            // time), then each op's index at its offset and the ops looked
            // at, in one loop over the ops.
            out.ops.reserve(decoded);
            uint32_t next = 0;
            for (const WalkRun& r : runs) {
                out.ops.insert(out.ops.end(), from + r.first, from + r.first + r.count);
                std::copy(marked + r.first, marked + r.first + r.count, offset_of + next);
                next += r.count;
            }
            const Op* ordered = out.ops.data();
            // (Counted in a local, which the stores through the table cannot
            // be taken to change.)
            uint32_t seen = 0;
            for (uint32_t k = 0; k < next; ++k) {
                at[offset_of[k]] = k;
                look[seen] = k;
                seen += LOOKED_AT_AFTER_WALK[static_cast<size_t>(ordered[k].kind())];
            }
            taken = next;
            looked = seen;
        }
        offsets = std::span<const uint32_t>(offset_of, taken);
    }
    // Where blocks start besides op 0: every branch, case and handler target
    // and the op after each op that ends a block.
    std::vector<uint32_t>& starts = scratch.block_starts;
    starts.clear();
    std::vector<uint32_t>& branch_targets = scratch.branch_targets;
    branch_targets.clear();

    // The exception table.
    // The first op at `start` or after; the search may not reach the code's last byte.
    auto op_from = [&](uint32_t start) -> Result<size_t> {
        auto it = std::lower_bound(offsets.begin(), offsets.end(), start);
        if (it == offsets.end() || uint64_t{*it} + 1 >= len) return fail(no_args(activation, 1054));
        return static_cast<size_t>(it - offsets.begin());
    };
    for (size_t i = 0; i < body.exceptions.size(); ++i) {
        const sa::Exception& e = body.exceptions[i];
        VerifiedException v;
        if (e.type_name.value != 0)
            v.catch_type = VINDLE_TRY(lookup_class(activation, unit, e.type_name.value));
        if (e.variable_name.value != 0)
            v.catch_class =
                VINDLE_TRY(catch_scope_class(activation, unit, e.variable_name.value, v.catch_type));
        if (!walk.usable[i]) {
            out.exceptions.push_back(v);
            continue;
        }
        v.first = VINDLE_TRY(op_from(e.from_offset));
        v.end = VINDLE_TRY(op_from(e.to_offset));
        if (v.end < v.first) return fail(no_args(activation, 1054));
        if (e.target_offset < e.to_offset || e.target_offset >= len || !holds_op(e.target_offset))
            return fail(no_args(activation, 1054));
        v.target = index_at[e.target_offset];
        starts.push_back(static_cast<uint32_t>(v.target));
        out.exceptions.push_back(v);
    }

    // Branch targets from byte offsets to op indices.
    auto resolve = [&](int64_t target) __attribute__((always_inline))->Result<size_t> {
        if (target < 0 || target >= static_cast<int64_t>(len) || !holds_op(static_cast<size_t>(target)))
            return fail(no_args(activation, 1021));
        uint32_t index = index_at[static_cast<size_t>(target)];
        branch_targets.push_back(index);
        return size_t{index};
    };
    // In one pass over the ops: whether register 0 (the receiver) may be
    // overwritten (only while it is not can name lookups rely on it holding
    // the receiver), a branch to the op right after it dropped, and where
    // the blocks start.
    bool register0_written = false;
    // Whether a branch was dropped, and whether a `Jump` stays.
    bool dropped_branch = false;
    bool jumps = false;
    // Whether an object literal is made.
    bool literals = false;
    Op* const ops = out.ops.data();
    const uint32_t* look = scratch.looked_at.data();
    for (uint32_t q = 0; q < looked; ++q) {
        const size_t i = look[q];
        Op& op = ops[i];
        switch (op.kind()) {
            case OpKind::IfTrue:
            case OpKind::IfFalse:
            case OpKind::Jump: {
                int64_t held = static_cast<int64_t>(op.word());
                size_t target = VINDLE_TRY(resolve(held + offsets[i] + 4));
                op.set_word_value(target);
                if (target == i + 1) {
                    op = Op(op.kind() == OpKind::Jump ? OpKind::Nop : OpKind::Pop);
                    dropped_branch = true;
                } else {
                    jumps |= op.kind() == OpKind::Jump;
                }
                break;
            }
            case OpKind::LookupSwitch: {
                auto sw = op.lookup_switch();
                for (size_t& c : sw->case_targets)
                    c = VINDLE_TRY(resolve(int64_t{offsets[i]} + static_cast<int64_t>(c)));
                sw->default_target =
                    VINDLE_TRY(resolve(int64_t{offsets[i]} + static_cast<int64_t>(sw->default_target)));
                break;
            }
            case OpKind::SetLocal:
            case OpKind::Kill:
            case OpKind::IncLocal:
            case OpKind::IncLocalI:
            case OpKind::DecLocal:
            case OpKind::DecLocalI: register0_written |= op.reg() == 0; break;
            case OpKind::HasNext2: register0_written |= op.reg() == 0 || op.word() == 0; break;
            case OpKind::NewObject: literals = true; break;
            default: break;
        }
        // Read after a dropped branch became Nop or Pop.
        if (optimizer::ends_block(op.kind())) starts.push_back(static_cast<uint32_t>(i + 1));
    }

    // An activation no code can tell from another is made once, here.
    const std::span<const uint32_t> looked_ops(look, looked);
    if (activation_class && body.traits.empty() && activation_never_seen(out.ops, looked_ops)) {
        out.shared_activation =
            Value::object(Object(ScriptObjectData::make_scope_object(activation.gc(), activation_class)));
        for (const uint32_t i : looked_ops)
            if (ops[i].kind() == OpKind::NewActivation) ops[i].set_shares_activation();
    }

    // The typed passes over the basic blocks. A body of one path (no
    // handler, no branch or switch) is one block, from its first op to the
    // return or throw that ends the path: it needs no block table.
    optimizer::Blocks& blocks = scratch.blocks;
    const bool one_block = path == VerifyPath::Direct && body.exceptions.empty() && branch_targets.empty();
    if (!one_block) {
        starts.insert(starts.end(), branch_targets.begin(), branch_targets.end());
        optimizer::split_blocks(out.ops.size(), starts, blocks);
    }
    optimizer::CoreClasses core = optimizer::CoreClasses::find(activation);
    entry_state(scratch.entry, core, method, body.num_locals, params, varargs, body.max_stack, max_scope);
    optimizer::PassInput input{method, out.ops, out.exceptions, blocks, scratch.entry};
    input.core = core;
    input.register0_written = register0_written;
    input.one_block = one_block;
    // The pass's own check of its depths runs on the plain steps (which the
    // tests and the fuzz target hold the short cuts against).
    input.check_effects = path == VerifyPath::Reference;
    input.outer_scope_depth = frame.outer_scope_depth;
    VINDLE_TRY_VOID(optimizer::run_type_aware(activation, input, activation.avm2().optimizer_enabled));
    // Literals that never leave the method live in registers (not in a body
    // whose handlers, activation or arguments could see its registers). The
    // frame grows only up to a length whose frames, at every call depth
    // allowed, still fit the value stack (a recursion of the method alone
    // never runs it out).
    constexpr uint64_t FRAME_CAP = StackData::SIZE / (Avm2::MAX_CALL_DEPTH + Avm2::ERROR_HEADROOM_CALLS);
    const uint64_t frame_len = uint64_t{body.num_locals} + body.max_stack;
    if (literals && activation.avm2().optimizer_enabled && body.exceptions.empty() && !activation_class &&
        !varargs && frame_len < FRAME_CAP)
        out.added_registers = optimizer::literals_to_registers(
            out.ops, looked_ops, body.num_locals, static_cast<uint32_t>(FRAME_CAP - frame_len),
            optimizer::OptValue::of_class(core.object).vtable().get());

    // The cheap passes, in their order.
    std::vector<uint8_t>& targets = scratch.targets;
    // The targets are those the branches were resolved to unless a branch
    // was dropped or rewritten since (the ops are then read again).
    if (dropped_branch || input.targets_changed) {
        jumps = optimizer::jump_targets(out.ops, out.exceptions, targets);
    } else {
        const size_t count = out.ops.size();
        optimizer::fill_room(targets, count, 0);
        for (uint32_t t : branch_targets) targets[t] = 1;
        for (const auto& e : out.exceptions)
            if (e.target < count) targets[e.target] = 1;
    }
    // A pass that can find nothing to change is not run. (Only the rewrites
    // mark a scope push as known not to fail, and the typed pass tells
    // whether it marked one.)
    if (path == VerifyPath::Reference || input.not_null_scope_push) optimizer::elide_scope_pushes(out.ops);
    if (path == VerifyPath::Reference) {
        const optimizer::PairsSeen pairs =
            optimizer::peephole_pairs(out.ops, targets, activation.avm2().optimizer_enabled);
        if (pairs.compare_branch) optimizer::peephole_triples(out.ops, targets);
        if (!out.shared_activation.is_undefined()) optimizer::drop_unseen_activations(out.ops, targets);
        optimizer::join_constant_operands(out.ops, targets);
        optimizer::join_local_operands(out.ops, targets);
        optimizer::join_local_pairs(out.ops, targets);
        if (jumps) optimizer::remove_dead_code(out.ops, targets);
        optimizer::remove_nops(out.ops, out.exceptions, scratch.nop_room);
    } else {
        const optimizer::PairsSeen pairs =
            optimizer::peephole_pairs_and_triples(out.ops, targets, activation.avm2().optimizer_enabled);
        if (!out.shared_activation.is_undefined()) optimizer::drop_unseen_activations(out.ops, targets);
        // The dead code goes with the operand joins: a pair never spans
        // where it starts or ends (a jump, then a target), so the local
        // pairs join the same pairs after it.
        optimizer::join_operands_and_remove_nops(out.ops, out.exceptions, targets, jumps, scratch.nop_room);
        // Only the pairs make constant stores: the runs lie between where
        // the first and the last they made are kept.
        const optimizer::ConstantStores& stores = pairs.constant_stores;
        if (stores.count >= optimizer::CONSTANT_RUN_MIN) {
            const size_t* kept_at = scratch.nop_room.map.data();
            optimizer::join_constant_store_runs(out.ops, out.constant_runs, kept_at[stores.first],
                                                kept_at[stores.last] + 1);
        }
        return {};
    }
    optimizer::join_constant_store_runs(out.ops, out.constant_runs);
    return {};
}

}  // namespace

Result<VerifiedMethodInfo> verify_method(Activation& activation, Method method, const FrameShape& frame,
                                         VerifyPath path) {
    // Made in place and returned as it is (one return of one object), so
    // that the record is never moved.
    Result<VerifiedMethodInfo> result{std::in_place};
    if (auto done = verify_into(activation, method, frame, path, *result); !done) [[unlikely]]
        result = std::unexpected<Error>(std::move(done.error()));
    return result;
}

}  // namespace vindle::avm2
