#pragma once
// The instructions of AVM2 method code: one `Op` per instruction, named after
// its mnemonic. The short forms getlocal_0..3 and setlocal_0..3 decode to
// `GetLocal` and `SetLocal` with the register filled in, so 159 kinds cover the
// 167 assigned opcode bytes.
//
// Operands are stored as read. Indices are not checked against their pools and
// registers not against the body's local count; branch offsets are the relative
// byte distances of the encoding (from the end of the branch instruction), not
// yet resolved to instruction positions.
//
// An `Op` is a compact tagged record of 16 bytes: `kind()` is the (long-form)
// opcode and the operands sit in a small union, one struct per kind
// (`ops::GetLocal`, `ops::CallProperty`, ...). Only lookupswitch owns memory:
// its case list lives out of line.
//
//   switch (op.kind()) {
//       case OpCode::GetLocal: push(local(op.get<ops::GetLocal>().index)); break;
//       case OpCode::Jump: pc += op.get<ops::Jump>().offset; break;
//       ...
//   }
//   if (const auto* c = op.get_if<ops::CallProperty>()) ...
//
// `get<T>()` ends the process when the op is not a T (a bug in the caller);
// `get_if<T>()` gives null instead. `visit(f, op)` calls `f` with the operand
// struct of the op's kind; it instantiates `f` for every kind, so it is meant
// for tools and tests, not for hot code.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/fatal.hpp"
#include "swf/avm2/types.hpp"
#include "swf/read.hpp"

// Every kind once: X(Name, long-form opcode byte, mnemonic, operands, pops,
// pushes). pops and pushes are the stack values the op takes and leaves, not
// counting the run-time parts of a multiname (its name and namespace, when
// the multiname has them on the stack); -1 where the operands decide (an
// argument count, an object's or array's entries). The operand layouts (each
// a field list, a decoder and a debug form, see op.cpp and read.cpp):
//   NONE                nothing
//   OFFSET              int32_t offset (s24)
//   U30(field)          uint32_t field (u30)
//   U8(field)           uint32_t field (one byte)
//   BYTE                uint8_t value (one byte)
//   SHORT               uint16_t value (u30, low 16 bits kept)
//   INDEX(T)            Index<T> index (u30)
//   INDEX_ARGS(T)       Index<T> index, uint32_t num_args
//   U30_ARGS            uint32_t index, uint32_t num_args
//   HAS_NEXT2           uint32_t object_register, uint32_t index_register
//   LOOKUP_SWITCH       Box<avm2::LookupSwitch> lookupswitch
//   DEBUG               bool is_local_register, Index<std::string> register_name,
//                       uint8_t register_index (then an unused u30)
#define VINDLE_AVM2_OPS(X)                                                \
    X(Bkpt, 0x01, "bkpt", NONE, 0, 0)                                     \
    X(Nop, 0x02, "nop", NONE, 0, 0)                                       \
    X(Throw, 0x03, "throw", NONE, 1, 0)                                   \
    X(GetSuper, 0x04, "getsuper", INDEX(Multiname), 1, 1)                 \
    X(SetSuper, 0x05, "setsuper", INDEX(Multiname), 2, 0)                 \
    X(Dxns, 0x06, "dxns", INDEX(std::string), 0, 0)                       \
    X(DxnsLate, 0x07, "dxnslate", NONE, 1, 0)                             \
    X(Kill, 0x08, "kill", U30(index), 0, 0)                               \
    X(Label, 0x09, "label", NONE, 0, 0)                                   \
    X(IfNLt, 0x0C, "ifnlt", OFFSET, 2, 0)                                 \
    X(IfNLe, 0x0D, "ifnle", OFFSET, 2, 0)                                 \
    X(IfNGt, 0x0E, "ifngt", OFFSET, 2, 0)                                 \
    X(IfNGe, 0x0F, "ifnge", OFFSET, 2, 0)                                 \
    X(Jump, 0x10, "jump", OFFSET, 0, 0)                                   \
    X(IfTrue, 0x11, "iftrue", OFFSET, 1, 0)                               \
    X(IfFalse, 0x12, "iffalse", OFFSET, 1, 0)                             \
    X(IfEq, 0x13, "ifeq", OFFSET, 2, 0)                                   \
    X(IfNe, 0x14, "ifne", OFFSET, 2, 0)                                   \
    X(IfLt, 0x15, "iflt", OFFSET, 2, 0)                                   \
    X(IfLe, 0x16, "ifle", OFFSET, 2, 0)                                   \
    X(IfGt, 0x17, "ifgt", OFFSET, 2, 0)                                   \
    X(IfGe, 0x18, "ifge", OFFSET, 2, 0)                                   \
    X(IfStrictEq, 0x19, "ifstricteq", OFFSET, 2, 0)                       \
    X(IfStrictNe, 0x1A, "ifstrictne", OFFSET, 2, 0)                       \
    X(LookupSwitch, 0x1B, "lookupswitch", LOOKUP_SWITCH, 1, 0)            \
    X(PushWith, 0x1C, "pushwith", NONE, 1, 0)                             \
    X(PopScope, 0x1D, "popscope", NONE, 0, 0)                             \
    X(NextName, 0x1E, "nextname", NONE, 2, 1)                             \
    X(HasNext, 0x1F, "hasnext", NONE, 2, 1)                               \
    X(PushNull, 0x20, "pushnull", NONE, 0, 1)                             \
    X(PushUndefined, 0x21, "pushundefined", NONE, 0, 1)                   \
    X(NextValue, 0x23, "nextvalue", NONE, 2, 1)                           \
    X(PushByte, 0x24, "pushbyte", BYTE, 0, 1)                             \
    X(PushShort, 0x25, "pushshort", SHORT, 0, 1)                          \
    X(PushTrue, 0x26, "pushtrue", NONE, 0, 1)                             \
    X(PushFalse, 0x27, "pushfalse", NONE, 0, 1)                           \
    X(PushNaN, 0x28, "pushnan", NONE, 0, 1)                               \
    X(Pop, 0x29, "pop", NONE, 1, 0)                                       \
    X(Dup, 0x2A, "dup", NONE, 1, 2)                                       \
    X(Swap, 0x2B, "swap", NONE, 2, 2)                                     \
    X(PushString, 0x2C, "pushstring", INDEX(std::string), 0, 1)           \
    X(PushInt, 0x2D, "pushint", INDEX(int32_t), 0, 1)                     \
    X(PushUint, 0x2E, "pushuint", INDEX(uint32_t), 0, 1)                  \
    X(PushDouble, 0x2F, "pushdouble", INDEX(double), 0, 1)                \
    X(PushScope, 0x30, "pushscope", NONE, 1, 0)                           \
    X(PushNamespace, 0x31, "pushnamespace", INDEX(Namespace), 0, 1)       \
    X(HasNext2, 0x32, "hasnext2", HAS_NEXT2, 0, 1)                        \
    X(Li8, 0x35, "li8", NONE, 1, 1)                                       \
    X(Li16, 0x36, "li16", NONE, 1, 1)                                     \
    X(Li32, 0x37, "li32", NONE, 1, 1)                                     \
    X(Lf32, 0x38, "lf32", NONE, 1, 1)                                     \
    X(Lf64, 0x39, "lf64", NONE, 1, 1)                                     \
    X(Si8, 0x3A, "si8", NONE, 2, 0)                                       \
    X(Si16, 0x3B, "si16", NONE, 2, 0)                                     \
    X(Si32, 0x3C, "si32", NONE, 2, 0)                                     \
    X(Sf32, 0x3D, "sf32", NONE, 2, 0)                                     \
    X(Sf64, 0x3E, "sf64", NONE, 2, 0)                                     \
    X(NewFunction, 0x40, "newfunction", INDEX(Method), 0, 1)              \
    X(Call, 0x41, "call", U30(num_args), -1, 1)                           \
    X(Construct, 0x42, "construct", U30(num_args), -1, 1)                 \
    X(CallMethod, 0x43, "callmethod", U30_ARGS, -1, 1)                    \
    X(CallStatic, 0x44, "callstatic", INDEX_ARGS(Method), -1, 1)          \
    X(CallSuper, 0x45, "callsuper", INDEX_ARGS(Multiname), -1, 1)         \
    X(CallProperty, 0x46, "callproperty", INDEX_ARGS(Multiname), -1, 1)   \
    X(ReturnVoid, 0x47, "returnvoid", NONE, 0, 0)                         \
    X(ReturnValue, 0x48, "returnvalue", NONE, 1, 0)                       \
    X(ConstructSuper, 0x49, "constructsuper", U30(num_args), -1, 0)       \
    X(ConstructProp, 0x4A, "constructprop", INDEX_ARGS(Multiname), -1, 1) \
    X(CallPropLex, 0x4C, "callproplex", INDEX_ARGS(Multiname), -1, 1)     \
    X(CallSuperVoid, 0x4E, "callsupervoid", INDEX_ARGS(Multiname), -1, 0) \
    X(CallPropVoid, 0x4F, "callpropvoid", INDEX_ARGS(Multiname), -1, 0)   \
    X(Sxi1, 0x50, "sxi1", NONE, 1, 1)                                     \
    X(Sxi8, 0x51, "sxi8", NONE, 1, 1)                                     \
    X(Sxi16, 0x52, "sxi16", NONE, 1, 1)                                   \
    X(ApplyType, 0x53, "applytype", U30(num_args), -1, 1)                 \
    X(NewObject, 0x55, "newobject", U30(num_args), -1, 1)                 \
    X(NewArray, 0x56, "newarray", U30(num_args), -1, 1)                   \
    X(NewActivation, 0x57, "newactivation", NONE, 0, 1)                   \
    X(NewClass, 0x58, "newclass", INDEX(Class), 1, 1)                     \
    X(GetDescendants, 0x59, "getdescendants", INDEX(Multiname), 1, 1)     \
    X(NewCatch, 0x5A, "newcatch", INDEX(Exception), 0, 1)                 \
    X(FindPropStrict, 0x5D, "findpropstrict", INDEX(Multiname), 0, 1)     \
    X(FindProperty, 0x5E, "findproperty", INDEX(Multiname), 0, 1)         \
    X(FindDef, 0x5F, "finddef", INDEX(Multiname), 0, 1)                   \
    X(GetLex, 0x60, "getlex", INDEX(Multiname), 0, 1)                     \
    X(SetProperty, 0x61, "setproperty", INDEX(Multiname), 2, 0)           \
    X(GetLocal, 0x62, "getlocal", U30(index), 0, 1)                       \
    X(SetLocal, 0x63, "setlocal", U30(index), 1, 0)                       \
    X(GetGlobalScope, 0x64, "getglobalscope", NONE, 0, 1)                 \
    X(GetScopeObject, 0x65, "getscopeobject", U8(index), 0, 1)            \
    X(GetProperty, 0x66, "getproperty", INDEX(Multiname), 1, 1)           \
    X(GetOuterScope, 0x67, "getouterscope", U30(index), 0, 1)             \
    X(InitProperty, 0x68, "initproperty", INDEX(Multiname), 2, 0)         \
    X(DeleteProperty, 0x6A, "deleteproperty", INDEX(Multiname), 1, 1)     \
    X(GetSlot, 0x6C, "getslot", U30(index), 1, 1)                         \
    X(SetSlot, 0x6D, "setslot", U30(index), 2, 0)                         \
    X(GetGlobalSlot, 0x6E, "getglobalslot", U30(index), 0, 1)             \
    X(SetGlobalSlot, 0x6F, "setglobalslot", U30(index), 1, 0)             \
    X(ConvertS, 0x70, "convert_s", NONE, 1, 1)                            \
    X(EscXElem, 0x71, "esc_xelem", NONE, 1, 1)                            \
    X(EscXAttr, 0x72, "esc_xattr", NONE, 1, 1)                            \
    X(ConvertI, 0x73, "convert_i", NONE, 1, 1)                            \
    X(ConvertU, 0x74, "convert_u", NONE, 1, 1)                            \
    X(ConvertD, 0x75, "convert_d", NONE, 1, 1)                            \
    X(ConvertB, 0x76, "convert_b", NONE, 1, 1)                            \
    X(ConvertO, 0x77, "convert_o", NONE, 1, 1)                            \
    X(CheckFilter, 0x78, "checkfilter", NONE, 1, 1)                       \
    X(Coerce, 0x80, "coerce", INDEX(Multiname), 1, 1)                     \
    X(CoerceB, 0x81, "coerce_b", NONE, 1, 1)                              \
    X(CoerceA, 0x82, "coerce_a", NONE, 1, 1)                              \
    X(CoerceI, 0x83, "coerce_i", NONE, 1, 1)                              \
    X(CoerceD, 0x84, "coerce_d", NONE, 1, 1)                              \
    X(CoerceS, 0x85, "coerce_s", NONE, 1, 1)                              \
    X(AsType, 0x86, "astype", INDEX(Multiname), 1, 1)                     \
    X(AsTypeLate, 0x87, "astypelate", NONE, 2, 1)                         \
    X(CoerceU, 0x88, "coerce_u", NONE, 1, 1)                              \
    X(CoerceO, 0x89, "coerce_o", NONE, 1, 1)                              \
    X(Negate, 0x90, "negate", NONE, 1, 1)                                 \
    X(Increment, 0x91, "increment", NONE, 1, 1)                           \
    X(IncLocal, 0x92, "inclocal", U30(index), 0, 0)                       \
    X(Decrement, 0x93, "decrement", NONE, 1, 1)                           \
    X(DecLocal, 0x94, "declocal", U30(index), 0, 0)                       \
    X(TypeOf, 0x95, "typeof", NONE, 1, 1)                                 \
    X(Not, 0x96, "not", NONE, 1, 1)                                       \
    X(BitNot, 0x97, "bitnot", NONE, 1, 1)                                 \
    X(Add, 0xA0, "add", NONE, 2, 1)                                       \
    X(Subtract, 0xA1, "subtract", NONE, 2, 1)                             \
    X(Multiply, 0xA2, "multiply", NONE, 2, 1)                             \
    X(Divide, 0xA3, "divide", NONE, 2, 1)                                 \
    X(Modulo, 0xA4, "modulo", NONE, 2, 1)                                 \
    X(LShift, 0xA5, "lshift", NONE, 2, 1)                                 \
    X(RShift, 0xA6, "rshift", NONE, 2, 1)                                 \
    X(URShift, 0xA7, "urshift", NONE, 2, 1)                               \
    X(BitAnd, 0xA8, "bitand", NONE, 2, 1)                                 \
    X(BitOr, 0xA9, "bitor", NONE, 2, 1)                                   \
    X(BitXor, 0xAA, "bitxor", NONE, 2, 1)                                 \
    X(Equals, 0xAB, "equals", NONE, 2, 1)                                 \
    X(StrictEquals, 0xAC, "strictequals", NONE, 2, 1)                     \
    X(LessThan, 0xAD, "lessthan", NONE, 2, 1)                             \
    X(LessEquals, 0xAE, "lessequals", NONE, 2, 1)                         \
    X(GreaterThan, 0xAF, "greaterthan", NONE, 2, 1)                       \
    X(GreaterEquals, 0xB0, "greaterequals", NONE, 2, 1)                   \
    X(InstanceOf, 0xB1, "instanceof", NONE, 2, 1)                         \
    X(IsType, 0xB2, "istype", INDEX(Multiname), 1, 1)                     \
    X(IsTypeLate, 0xB3, "istypelate", NONE, 2, 1)                         \
    X(In, 0xB4, "in", NONE, 2, 1)                                         \
    X(IncrementI, 0xC0, "increment_i", NONE, 1, 1)                        \
    X(DecrementI, 0xC1, "decrement_i", NONE, 1, 1)                        \
    X(IncLocalI, 0xC2, "inclocal_i", U30(index), 0, 0)                    \
    X(DecLocalI, 0xC3, "declocal_i", U30(index), 0, 0)                    \
    X(NegateI, 0xC4, "negate_i", NONE, 1, 1)                              \
    X(AddI, 0xC5, "add_i", NONE, 2, 1)                                    \
    X(SubtractI, 0xC6, "subtract_i", NONE, 2, 1)                          \
    X(MultiplyI, 0xC7, "multiply_i", NONE, 2, 1)                          \
    X(Debug, 0xEF, "debug", DEBUG, 0, 0)                                  \
    X(DebugLine, 0xF0, "debugline", U30(line_num), 0, 0)                  \
    X(DebugFile, 0xF1, "debugfile", INDEX(std::string), 0, 0)             \
    X(BkptLine, 0xF2, "bkptline", U30(line_num), 0, 0)                    \
    X(Timestamp, 0xF3, "timestamp", NONE, 0, 0)

namespace vindle::swf::avm2 {

// The operands of lookupswitch, held in their own allocation by the op.
struct LookupSwitch {
    int32_t default_offset = 0;
    std::vector<int32_t> case_offsets;  // case_count + 1 entries
    friend bool operator==(const LookupSwitch&, const LookupSwitch&) = default;
};

// The kind of an op; the value is its (long-form) opcode byte.
enum class OpCode : uint8_t {
#define VINDLE_AVM2_ENUMERATOR(name, byte, mnemonic, operands, pops, pushes) name = byte,
    VINDLE_AVM2_OPS(VINDLE_AVM2_ENUMERATOR)
#undef VINDLE_AVM2_ENUMERATOR
};

// The values an op pops and pushes (see VINDLE_AVM2_OPS); -1 where its operands decide.
struct StackEffect {
    int8_t pops = 0;
    int8_t pushes = 0;
};
constexpr StackEffect stack_effect(OpCode op) {
    switch (op) {
#define VINDLE_AVM2_EFFECT(name, byte, mnemonic, operands, pops, pushes) \
    case OpCode::name: return StackEffect{pops, pushes};
        VINDLE_AVM2_OPS(VINDLE_AVM2_EFFECT)
#undef VINDLE_AVM2_EFFECT
    }
    return StackEffect{};
}

// The number of kinds.
inline constexpr size_t OP_KIND_COUNT = 0
#define VINDLE_AVM2_COUNT(name, byte, mnemonic, operands, pops, pushes) +1
    VINDLE_AVM2_OPS(VINDLE_AVM2_COUNT)
#undef VINDLE_AVM2_COUNT
    ;

// The operand fields of each layout.
#define VINDLE_AVM2_FIELDS_NONE
#define VINDLE_AVM2_FIELDS_OFFSET int32_t offset = 0;
#define VINDLE_AVM2_FIELDS_U30(field) uint32_t field = 0;
#define VINDLE_AVM2_FIELDS_U8(field) uint32_t field = 0;
#define VINDLE_AVM2_FIELDS_BYTE uint8_t value = 0;
#define VINDLE_AVM2_FIELDS_SHORT uint16_t value = 0;
#define VINDLE_AVM2_FIELDS_INDEX(T) Index<T> index;
#define VINDLE_AVM2_FIELDS_INDEX_ARGS(T) \
    Index<T> index;                      \
    uint32_t num_args = 0;
#define VINDLE_AVM2_FIELDS_U30_ARGS \
    uint32_t index = 0;             \
    uint32_t num_args = 0;
#define VINDLE_AVM2_FIELDS_HAS_NEXT2 \
    uint32_t object_register = 0;    \
    uint32_t index_register = 0;
#define VINDLE_AVM2_FIELDS_LOOKUP_SWITCH Box<avm2::LookupSwitch> lookupswitch;
// Stored name first so that the struct takes 8 bytes.
#define VINDLE_AVM2_FIELDS_DEBUG                                         \
    Index<std::string> register_name;                                    \
    bool is_local_register = false;                                      \
    uint8_t register_index = 0;                                          \
    constexpr Debug() = default;                                         \
    constexpr Debug(bool is_local, Index<std::string> name, uint8_t reg) \
        : register_name(name), is_local_register(is_local), register_index(reg) {}

// The operands of each kind, named as the kind, with its opcode byte and mnemonic.
namespace ops {
#define VINDLE_AVM2_STRUCT(name, byte, mnemonic, operands, pops, pushes)                          \
    struct name {                                                                                 \
        static constexpr uint8_t OPCODE = byte;                                                   \
        static constexpr std::string_view MNEMONIC = mnemonic;                                    \
        VINDLE_AVM2_FIELDS_##operands friend bool operator==(const name&, const name&) = default; \
    };
VINDLE_AVM2_OPS(VINDLE_AVM2_STRUCT)
#undef VINDLE_AVM2_STRUCT
}  // namespace ops

#undef VINDLE_AVM2_FIELDS_NONE
#undef VINDLE_AVM2_FIELDS_OFFSET
#undef VINDLE_AVM2_FIELDS_U30
#undef VINDLE_AVM2_FIELDS_U8
#undef VINDLE_AVM2_FIELDS_BYTE
#undef VINDLE_AVM2_FIELDS_SHORT
#undef VINDLE_AVM2_FIELDS_INDEX
#undef VINDLE_AVM2_FIELDS_INDEX_ARGS
#undef VINDLE_AVM2_FIELDS_U30_ARGS
#undef VINDLE_AVM2_FIELDS_HAS_NEXT2
#undef VINDLE_AVM2_FIELDS_LOOKUP_SWITCH
#undef VINDLE_AVM2_FIELDS_DEBUG

template <typename T>
struct OpOperands;  // where the operands of T sit in an Op (below)

class Op {
public:
    // Bkpt.
    Op() : kind_(OpCode::Bkpt) { std::construct_at(&u_.Bkpt_); }
#define VINDLE_AVM2_CONSTRUCTOR(name, byte, mnemonic, operands, pops, pushes) \
    Op(const ops::name& x) : kind_(OpCode::name) { std::construct_at(&u_.name##_, x); }
    VINDLE_AVM2_OPS(VINDLE_AVM2_CONSTRUCTOR)
#undef VINDLE_AVM2_CONSTRUCTOR
    Op(ops::LookupSwitch&& x) : kind_(OpCode::LookupSwitch) {
        std::construct_at(&u_.LookupSwitch_, std::move(x));
    }

    Op(const Op& o) : kind_(o.kind_) { copy_from(o); }
    Op(Op&& o) noexcept : kind_(o.kind_) { move_from(o); }
    Op& operator=(const Op& o) {
        if (this != &o) {
            Op copy(o);
            *this = std::move(copy);
        }
        return *this;
    }
    Op& operator=(Op&& o) noexcept {
        if (this != &o) {
            destroy();
            kind_ = o.kind_;
            move_from(o);
        }
        return *this;
    }
    ~Op() { destroy(); }

    constexpr OpCode kind() const { return kind_; }

    template <typename T>
    bool is() const {
        return kind_ == static_cast<OpCode>(T::OPCODE);
    }
    template <typename T>
    const T* get_if() const {
        return is<T>() ? &(u_.*OpOperands<T>::MEMBER) : nullptr;
    }
    template <typename T>
    T* get_if() {
        return is<T>() ? &(u_.*OpOperands<T>::MEMBER) : nullptr;
    }
    template <typename T>
    const T& get() const {
        if (!is<T>()) fatal("AVM2 op read as the wrong kind");
        return u_.*OpOperands<T>::MEMBER;
    }
    template <typename T>
    T& get() {
        if (!is<T>()) fatal("AVM2 op read as the wrong kind");
        return u_.*OpOperands<T>::MEMBER;
    }

    friend bool operator==(const Op& a, const Op& b);

    union Operands {
        Operands() {}
        ~Operands() {}
#define VINDLE_AVM2_MEMBER(name, byte, mnemonic, operands, pops, pushes) ops::name name##_;
        VINDLE_AVM2_OPS(VINDLE_AVM2_MEMBER)
#undef VINDLE_AVM2_MEMBER
    };

private:
    // Every kind but lookupswitch holds plain bytes.
    void copy_from(const Op& o) {
        if (kind_ == OpCode::LookupSwitch)
            std::construct_at(&u_.LookupSwitch_, o.u_.LookupSwitch_);
        else
            std::memcpy(static_cast<void*>(&u_), static_cast<const void*>(&o.u_), sizeof u_);
    }
    void move_from(Op& o) {
        if (kind_ == OpCode::LookupSwitch)
            std::construct_at(&u_.LookupSwitch_, std::move(o.u_.LookupSwitch_));
        else
            std::memcpy(static_cast<void*>(&u_), static_cast<const void*>(&o.u_), sizeof u_);
    }
    void destroy() {
        if (kind_ == OpCode::LookupSwitch) std::destroy_at(&u_.LookupSwitch_);
    }

    OpCode kind_;
    Operands u_;
};

#define VINDLE_AVM2_SLOT(name, byte, mnemonic, operands, pops, pushes)             \
    template <>                                                                    \
    struct OpOperands<ops::name> {                                                 \
        static constexpr ops::name Op::Operands::*MEMBER = &Op::Operands::name##_; \
    };
VINDLE_AVM2_OPS(VINDLE_AVM2_SLOT)
#undef VINDLE_AVM2_SLOT

static_assert(sizeof(Op) == 16);

// Calls f with the operand struct of the op's kind (see above).
template <typename F>
decltype(auto) visit(F&& f, const Op& op) {
    switch (op.kind()) {
#define VINDLE_AVM2_VISIT(name, byte, mnemonic, operands, pops, pushes) \
    case OpCode::name: return f(op.get<ops::name>());
        VINDLE_AVM2_OPS(VINDLE_AVM2_VISIT)
#undef VINDLE_AVM2_VISIT
    }
    fatal("AVM2 op of no kind");
}

// The opcode byte of an op's kind (0x62 for every getlocal, 0x63 for setlocal).
inline uint8_t opcode(const Op& op) { return static_cast<uint8_t>(op.kind()); }
// The mnemonic of an op's kind: "getlocal", "convert_s", ...
std::string_view mnemonic(const Op& op);
std::string_view mnemonic(OpCode kind);
// "GetLocal { index: 2 }", "Jump { offset: -2 }", "PushString { index: Index<String>(3) }"
std::string debug_string(const Op& op);

}  // namespace vindle::swf::avm2
