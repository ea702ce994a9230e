#pragma once
// The internal instruction set: what method bodies run as once the verifier
// has translated them. An `Op` is a flat 16-byte record (a one-byte kind,
// three one-byte fields, one 32-bit field and one pointer-sized word), so a
// body is an array the interpreter indexes directly. Every constant-pool
// operand is resolved when the op is built: the word holds the multiname,
// class, method, string, namespace, script or lookupswitch record itself (a
// strong reference, traced through the method that owns the list), a double,
// a native function, or an op index. Branch targets are op indices.
//
// VINDLE_AVM2_OP_KINDS names every kind once, in code order, with:
//   layout   which fields hold the operands (see `OpLayout` below);
//   source   the ABC instruction it is translated from one to one (its
//            operands resolved by layout), or `_` when the translation of its
//            sources is written out by hand or only the optimizers make it;
//   pops     values taken off the operand stack, then what else is taken:
//            ARGS the argument count (field n), PAIRS twice that, MN the
//            run-time parts of the multiname (its name and namespace when the
//            multiname takes them from the stack), ARGS_MN both;
//   pushes   values left on the stack (PR: one when the push-result flag is set);
//   scope    PUSH or WITH pushes one scope entry, POP pops one;
//   throws   Y can raise an error, N cannot, B only when it branches backwards
//            (a backward branch can meet the execution-time limit);
//   flow     NOP does nothing when run, NEXT continues, BRANCH may branch,
//            JUMP always branches, SWITCH branches by table, END leaves the
//            method; control never falls through JUMP, SWITCH and END;
//   origin   ABC made by the verifier, REWRITE made by the type-aware rewrite
//            and accepted as its input, CUSTOM made only by the optimizer,
//            JOINED made only by the peephole passes.
// The kinds after URShift are joined or optimizer-made ones kept out of code
// order, so that the codes of the others stay as they were.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/fatal.hpp"
#include "core/avm2/method.hpp"

namespace vindle::avm2 {

class ClassData;
class MultinameData;
class MethodData;
class ScriptData;
class NamespaceData;
class VTableData;

// clang-format off
#define VINDLE_AVM2_OP_KINDS(X) \
    /*  kind                     layout         source          pops pops+   pushes scope throws flow  origin */ \
    X(Add,                     BOTH_INT,      Add,            2, _,       1, _,    Y, NEXT,   ABC)     \
    X(AddI,                    NONE,          AddI,           2, _,       1, _,    Y, NEXT,   ABC)     \
    X(ApplyType,               ARGS,          ApplyType,      1, ARGS,    1, _,    Y, NEXT,   ABC)     \
    X(AsType,                  CLASS,         AsType,         1, _,       1, _,    N, NEXT,   ABC)     \
    X(AsTypeLate,              NONE,          AsTypeLate,     2, _,       1, _,    Y, NEXT,   ABC)     \
    X(BitAnd,                  NONE,          BitAnd,         2, _,       1, _,    Y, NEXT,   ABC)     \
    X(BitNot,                  NONE,          BitNot,         1, _,       1, _,    Y, NEXT,   ABC)     \
    X(BitOr,                   NONE,          BitOr,          2, _,       1, _,    Y, NEXT,   ABC)     \
    X(BitXor,                  NONE,          BitXor,         2, _,       1, _,    Y, NEXT,   ABC)     \
    X(Bkpt,                    NONE,          Bkpt,           0, _,       0, _,    N, NOP,    ABC)     \
    X(BkptLine,                NONE,          BkptLine,       0, _,       0, _,    N, NOP,    ABC)     \
    X(Call,                    ARGS,          Call,           2, ARGS,    1, _,    Y, NEXT,   ABC)     \
    X(CallMethod,              CALL_METHOD,   _,              1, ARGS,    PR, _,   Y, NEXT,   CUSTOM)  \
    X(CallNative,              CALL_NATIVE,   _,              1, ARGS,    PR, _,   Y, NEXT,   CUSTOM)  \
    X(CallProperty,            ARGS_MN,       CallProperty,   1, ARGS_MN, 1, _,    Y, NEXT,   ABC)     \
    X(CallPropLex,             ARGS_MN,       CallPropLex,    1, ARGS_MN, 1, _,    Y, NEXT,   ABC)     \
    X(CallPropVoid,            ARGS_MN,       CallPropVoid,   1, ARGS_MN, 0, _,    Y, NEXT,   ABC)     \
    X(CallStatic,              ARGS_METHOD,   CallStatic,     1, ARGS,    1, _,    Y, NEXT,   ABC)     \
    X(CallSuper,               ARGS_MN,       CallSuper,      1, ARGS_MN, 1, _,    Y, NEXT,   ABC)     \
    X(CheckFilter,             NONE,          CheckFilter,    1, _,       1, _,    Y, NEXT,   ABC)     \
    X(Coerce,                  CLASS,         Coerce,         1, _,       1, _,    Y, NEXT,   ABC)     \
    X(CoerceSwapPop,           CLASS,         _,              2, _,       1, _,    Y, NEXT,   CUSTOM)  \
    X(CoerceA,                 NONE,          CoerceA,        1, _,       1, _,    Y, NOP,    ABC)     \
    X(CoerceB,                 NONE,          CoerceB,        1, _,       1, _,    Y, NEXT,   ABC)     \
    X(CoerceD,                 NONE,          CoerceD,        1, _,       1, _,    Y, NEXT,   ABC)     \
    X(CoerceDSwapPop,          CLASS_UNREAD,  _,              2, _,       1, _,    Y, NEXT,   CUSTOM)  \
    X(CoerceI,                 NONE,          CoerceI,        1, _,       1, _,    Y, NEXT,   ABC)     \
    X(CoerceISwapPop,          CLASS_UNREAD,  _,              2, _,       1, _,    Y, NEXT,   CUSTOM)  \
    X(CoerceO,                 NONE,          CoerceO,        1, _,       1, _,    N, NEXT,   ABC)     \
    X(CoerceS,                 NONE,          CoerceS,        1, _,       1, _,    Y, NEXT,   ABC)     \
    X(CoerceU,                 NONE,          CoerceU,        1, _,       1, _,    Y, NEXT,   ABC)     \
    X(CoerceUSwapPop,          CLASS_UNREAD,  _,              2, _,       1, _,    Y, NEXT,   CUSTOM)  \
    X(GetLocalSlot,            REG_SLOT,      _,              0, _,       1, _,    Y, NEXT,   JOINED)  \
    X(CompareNumbers,          COMPARE,       _,              2, _,       1, _,    Y, NEXT,   REWRITE) \
    X(Construct,               ARGS,          Construct,      1, ARGS,    1, _,    Y, NEXT,   ABC)     \
    X(ConstructProp,           ARGS_MN,       ConstructProp,  1, ARGS_MN, 1, _,    Y, NEXT,   ABC)     \
    X(ConstructSlot,           ARGS_SLOT,     _,              1, ARGS,    1, _,    Y, NEXT,   CUSTOM)  \
    X(ConstructSuper,          ARGS,          ConstructSuper, 1, ARGS,    0, _,    Y, NEXT,   ABC)     \
    X(ConvertO,                NONE,          ConvertO,       1, _,       1, _,    Y, NEXT,   ABC)     \
    X(ConvertS,                NONE,          ConvertS,       1, _,       1, _,    Y, NEXT,   ABC)     \
    X(Debug,                   DEBUG,         Debug,          0, _,       0, _,    Y, NOP,    ABC)     \
    X(DebugFile,               STRING,        DebugFile,      0, _,       0, _,    Y, NOP,    ABC)     \
    X(DebugLine,               LINE,          DebugLine,      0, _,       0, _,    Y, NOP,    ABC)     \
    X(DecLocal,                REG,           DecLocal,       0, _,       0, _,    Y, NEXT,   ABC)     \
    X(DecLocalI,               REG,           DecLocalI,      0, _,       0, _,    Y, NEXT,   ABC)     \
    X(Decrement,               NONE,          Decrement,      1, _,       1, _,    Y, NEXT,   ABC)     \
    X(DecrementI,              NONE,          DecrementI,     1, _,       1, _,    Y, NEXT,   ABC)     \
    X(DeleteProperty,          MN,            DeleteProperty, 1, MN,      1, _,    Y, NEXT,   ABC)     \
    X(Divide,                  NONE,          Divide,         2, _,       1, _,    Y, NEXT,   ABC)     \
    X(Dup,                     NONE,          Dup,            1, _,       2, _,    N, NEXT,   ABC)     \
    X(Dxns,                    STRING,        Dxns,           0, _,       0, _,    Y, NEXT,   ABC)     \
    X(DxnsLate,                NONE,          DxnsLate,       1, _,       0, _,    Y, NEXT,   ABC)     \
    X(Equals,                  NONE,          Equals,         2, _,       1, _,    Y, NEXT,   ABC)     \
    X(EscXAttr,                NONE,          EscXAttr,       1, _,       1, _,    Y, NEXT,   ABC)     \
    X(EscXElem,                NONE,          EscXElem,       1, _,       1, _,    Y, NEXT,   ABC)     \
    X(FindDef,                 MN,            FindDef,        0, _,       1, _,    Y, NEXT,   ABC)     \
    X(FindProperty,            MN,            FindProperty,   0, MN,      1, _,    Y, NEXT,   ABC)     \
    X(FindPropStrict,          MN,            FindPropStrict, 0, MN,      1, _,    Y, NEXT,   ABC)     \
    X(GetDescendants,          MN,            GetDescendants, 1, MN,      1, _,    Y, NEXT,   ABC)     \
    X(GetLocal,                REG,           GetLocal,       0, _,       1, _,    N, NEXT,   ABC)     \
    X(GetTwoLocals,            REG_REG,       _,              0, _,       2, _,    Y, NEXT,   JOINED)  \
    X(GetOuterScope,           SCOPE,         GetOuterScope,  0, _,       1, _,    N, NEXT,   ABC)     \
    X(GetProperty,             MN,            _,              1, MN,      1, _,    Y, NEXT,   ABC)     \
    X(GetPropertyRuntimeName,  MN,            _,              1, MN,      1, _,    Y, NEXT,   ABC)     \
    X(GetPropertySlow,         MN,            _,              1, MN,      1, _,    Y, NEXT,   ABC)     \
    X(GetScopeObject,          SCOPE,         GetScopeObject, 0, _,       1, _,    N, NEXT,   ABC)     \
    X(GetScriptGlobals,        SCRIPT,        _,              0, _,       1, _,    Y, NEXT,   CUSTOM)  \
    X(GetSlot,                 SLOT,          GetSlot,        1, _,       1, _,    Y, NEXT,   ABC)     \
    X(GetSuper,                MN,            GetSuper,       1, MN,      1, _,    Y, NEXT,   ABC)     \
    X(GreaterEquals,           NONE,          GreaterEquals,  2, _,       1, _,    Y, NEXT,   ABC)     \
    X(GreaterThan,             NONE,          GreaterThan,    2, _,       1, _,    Y, NEXT,   ABC)     \
    X(HasNext,                 NONE,          HasNext,        2, _,       1, _,    Y, NEXT,   ABC)     \
    X(HasNext2,                REG_REG,       HasNext2,       0, _,       1, _,    Y, NEXT,   ABC)     \
    X(IfFalse,                 TARGET,        IfFalse,        1, _,       0, _,    B, BRANCH, ABC)     \
    X(IfTrue,                  TARGET,        IfTrue,         1, _,       0, _,    B, BRANCH, ABC)     \
    X(IfCompareLocalInt,       CMP_LOCAL_INT, _,              0, _,       0, _,    B, BRANCH, JOINED)  \
    X(IfCompareLocals,         CMP_LOCALS,    _,              0, _,       0, _,    B, BRANCH, JOINED)  \
    X(IfCompareNumbers,        CMP_BRANCH,    _,              2, _,       0, _,    B, BRANCH, JOINED)  \
    X(In,                      NONE,          In,             2, _,       1, _,    Y, NEXT,   ABC)     \
    X(IncLocal,                REG,           IncLocal,       0, _,       0, _,    Y, NEXT,   ABC)     \
    X(IncLocalI,               REG,           IncLocalI,      0, _,       0, _,    Y, NEXT,   ABC)     \
    X(Increment,               NONE,          Increment,      1, _,       1, _,    Y, NEXT,   ABC)     \
    X(IncrementI,              NONE,          IncrementI,     1, _,       1, _,    Y, NEXT,   ABC)     \
    X(InitProperty,            MN,            InitProperty,   2, MN,      0, _,    Y, NEXT,   ABC)     \
    X(InstanceOf,              NONE,          InstanceOf,     2, _,       1, _,    Y, NEXT,   ABC)     \
    X(IsType,                  CLASS,         IsType,         1, _,       1, _,    N, NEXT,   ABC)     \
    X(IsTypeLate,              NONE,          IsTypeLate,     2, _,       1, _,    Y, NEXT,   ABC)     \
    X(Jump,                    TARGET,        Jump,           0, _,       0, _,    B, JUMP,   ABC)     \
    X(Kill,                    REG,           Kill,           0, _,       0, _,    N, NEXT,   ABC)     \
    X(LessEquals,              NONE,          LessEquals,     2, _,       1, _,    Y, NEXT,   ABC)     \
    X(LessThan,                NONE,          LessThan,       2, _,       1, _,    Y, NEXT,   ABC)     \
    X(Lf32,                    NONE,          Lf32,           1, _,       1, _,    Y, NEXT,   ABC)     \
    X(Lf64,                    NONE,          Lf64,           1, _,       1, _,    Y, NEXT,   ABC)     \
    X(Li16,                    NONE,          Li16,           1, _,       1, _,    Y, NEXT,   ABC)     \
    X(Li32,                    NONE,          Li32,           1, _,       1, _,    Y, NEXT,   ABC)     \
    X(Li8,                     NONE,          Li8,            1, _,       1, _,    Y, NEXT,   ABC)     \
    X(LookupSwitch,            SWITCH,        _,              1, _,       0, _,    B, SWITCH, ABC)     \
    X(LShift,                  NONE,          LShift,         2, _,       1, _,    Y, NEXT,   ABC)     \
    X(Modulo,                  NONE,          Modulo,         2, _,       1, _,    Y, NEXT,   ABC)     \
    X(Multiply,                NONE,          Multiply,       2, _,       1, _,    Y, NEXT,   ABC)     \
    X(MultiplyI,               NONE,          MultiplyI,      2, _,       1, _,    Y, NEXT,   ABC)     \
    X(Negate,                  NONE,          Negate,         1, _,       1, _,    Y, NEXT,   ABC)     \
    X(NegateI,                 NONE,          NegateI,        1, _,       1, _,    Y, NEXT,   ABC)     \
    X(NewActivation,           CLASS,         _,              0, _,       1, _,    Y, NEXT,   ABC)     \
    X(NewArray,                ARGS,          NewArray,       0, ARGS,    1, _,    Y, NEXT,   ABC)     \
    X(NewCatch,                EXCEPTION,     NewCatch,       0, _,       1, _,    Y, NEXT,   ABC)     \
    X(NewClass,                CLASS,         _,              1, _,       1, _,    Y, NEXT,   ABC)     \
    X(NewFunction,             METHOD,        NewFunction,    0, _,       1, _,    Y, NEXT,   ABC)     \
    X(NewObject,               ARGS,          NewObject,      0, PAIRS,   1, _,    Y, NEXT,   ABC)     \
    X(NextName,                NONE,          NextName,       2, _,       1, _,    Y, NEXT,   ABC)     \
    X(NextValue,               NONE,          NextValue,      2, _,       1, _,    Y, NEXT,   ABC)     \
    X(Nop,                     NONE,          Nop,            0, _,       0, _,    N, NOP,    ABC)     \
    X(Not,                     NONE,          Not,            1, _,       1, _,    N, NEXT,   ABC)     \
    X(Pop,                     NONE,          Pop,            1, _,       0, _,    N, NEXT,   ABC)     \
    X(PopJump,                 TARGET,        _,              1, _,       0, _,    B, JUMP,   CUSTOM)  \
    X(PopScope,                NONE,          PopScope,       0, _,       0, POP,  N, NEXT,   ABC)     \
    X(PushDouble,              F64,           PushDouble,     0, _,       1, _,    N, NEXT,   ABC)     \
    X(PushFalse,               NONE,          PushFalse,      0, _,       1, _,    N, NEXT,   ABC)     \
    X(PushInt,                 I32,           PushInt,        0, _,       1, _,    N, NEXT,   ABC)     \
    X(PushNamespace,           NAMESPACE,     PushNamespace,  0, _,       1, _,    N, NEXT,   ABC)     \
    X(PushNull,                NONE,          PushNull,       0, _,       1, _,    N, NEXT,   ABC)     \
    X(PushScope,               NOT_NULL,      PushScope,      1, _,       0, PUSH, Y, NEXT,   ABC)     \
    X(PushString,              STRING,        PushString,     0, _,       1, _,    N, NEXT,   ABC)     \
    X(PushTrue,                NONE,          PushTrue,       0, _,       1, _,    N, NEXT,   ABC)     \
    X(PushUint,                U32,           PushUint,       0, _,       1, _,    N, NEXT,   ABC)     \
    X(PushUndefined,           NONE,          PushUndefined,  0, _,       1, _,    N, NEXT,   ABC)     \
    X(PushWith,                NONE,          PushWith,       1, _,       0, WITH, Y, NEXT,   ABC)     \
    X(ReturnValue,             RETURN_TYPE,   ReturnValue,    1, _,       0, _,    Y, END,    ABC)     \
    X(ReturnVoid,              RETURN_TYPE,   ReturnVoid,     0, _,       0, _,    N, END,    ABC)     \
    X(RShift,                  NONE,          RShift,         2, _,       1, _,    Y, NEXT,   ABC)     \
    X(SetGlobalSlot,           SLOT,          SetGlobalSlot,  1, _,       0, _,    Y, NEXT,   ABC)     \
    X(SetLocal,                REG,           SetLocal,       1, _,       0, _,    N, NEXT,   ABC)     \
    X(SetProperty,             MN,            _,              2, MN,      0, _,    Y, NEXT,   ABC)     \
    X(SetPropertyRuntimeName,  MN,            _,              2, MN,      0, _,    Y, NEXT,   ABC)     \
    X(SetPropertySlow,         MN,            _,              2, MN,      0, _,    Y, NEXT,   ABC)     \
    X(SetSlot,                 SLOT,          SetSlot,        2, _,       0, _,    Y, NEXT,   ABC)     \
    X(SetSlotI,                SLOT,          _,              2, _,       0, _,    Y, NEXT,   CUSTOM)  \
    X(SetSlotNoCoerce,         SLOT,          _,              2, _,       0, _,    Y, NEXT,   CUSTOM)  \
    X(SetSuper,                MN,            SetSuper,       2, MN,      0, _,    Y, NEXT,   ABC)     \
    X(Sf32,                    NONE,          Sf32,           2, _,       0, _,    Y, NEXT,   ABC)     \
    X(Sf64,                    NONE,          Sf64,           2, _,       0, _,    Y, NEXT,   ABC)     \
    X(Si16,                    NONE,          Si16,           2, _,       0, _,    Y, NEXT,   ABC)     \
    X(Si32,                    NONE,          Si32,           2, _,       0, _,    Y, NEXT,   ABC)     \
    X(Si8,                     NONE,          Si8,            2, _,       0, _,    Y, NEXT,   ABC)     \
    X(StrictEquals,            NONE,          StrictEquals,   2, _,       1, _,    N, NEXT,   ABC)     \
    X(StoreLocal,              REG,           _,              1, _,       1, _,    N, NEXT,   JOINED)  \
    X(Subtract,                BOTH_INT,      Subtract,       2, _,       1, _,    Y, NEXT,   ABC)     \
    X(SubtractI,               NONE,          SubtractI,      2, _,       1, _,    Y, NEXT,   ABC)     \
    X(Swap,                    NONE,          Swap,           2, _,       2, _,    N, NEXT,   ABC)     \
    X(Sxi1,                    NONE,          Sxi1,           1, _,       1, _,    Y, NEXT,   ABC)     \
    X(Sxi16,                   NONE,          Sxi16,          1, _,       1, _,    Y, NEXT,   ABC)     \
    X(Sxi8,                    NONE,          Sxi8,           1, _,       1, _,    Y, NEXT,   ABC)     \
    X(Throw,                   NONE,          Throw,          1, _,       0, _,    Y, END,    ABC)     \
    X(TypeOf,                  NONE,          TypeOf,         1, _,       1, _,    N, NEXT,   ABC)     \
    X(Timestamp,               NONE,          Timestamp,      0, _,       0, _,    N, NOP,    ABC)     \
    X(URShift,                 NONE,          URShift,        2, _,       1, _,    Y, NEXT,   ABC)     \
    X(AddIConst,               I32,           _,              1, _,       1, _,    Y, NEXT,   JOINED)  \
    X(SubtractIConst,          I32,           _,              1, _,       1, _,    Y, NEXT,   JOINED)  \
    X(MultiplyIConst,          I32,           _,              1, _,       1, _,    Y, NEXT,   JOINED)  \
    X(BitAndConst,             I32,           _,              1, _,       1, _,    Y, NEXT,   JOINED)  \
    X(BitOrConst,              I32,           _,              1, _,       1, _,    Y, NEXT,   JOINED)  \
    X(BitXorConst,             I32,           _,              1, _,       1, _,    Y, NEXT,   JOINED)  \
    X(LShiftConst,             I32,           _,              1, _,       1, _,    Y, NEXT,   JOINED)  \
    X(RShiftConst,             I32,           _,              1, _,       1, _,    Y, NEXT,   JOINED)  \
    X(GetLocalAddIConst,       REG_INT,       _,              0, _,       1, _,    Y, NEXT,   JOINED)  \
    X(AddILocal,               REG,           _,              1, _,       1, _,    Y, NEXT,   JOINED)  \
    X(FindPropGuarded,         NAME_GUARD,    _,              0, _,       1, _,    Y, NEXT,   CUSTOM)  \
    X(AddString,               STRING,        _,              1, _,       1, _,    Y, NEXT,   JOINED)  \
    X(AddStringToLocal,        REG_STRING,    _,              0, _,       0, _,    Y, NEXT,   JOINED)  \
    X(AddStringStoreLocal,     REG_STRING,    _,              1, _,       1, _,    Y, NEXT,   JOINED)  \
    X(LocalEqualsString,       REG_STRING,    _,              0, _,       1, _,    Y, NEXT,   JOINED)  \
    X(SetLocalConst,           REG_VALUE,     _,              0, _,       0, _,    N, NEXT,   JOINED)  \
    X(ModuloI,                 NONE,          _,              2, _,       1, _,    Y, NEXT,   JOINED)  \
    X(PushScopeLocal,          REG,           _,              0, _,       0, PUSH, Y, NEXT,   JOINED)  \
    X(PushNewActivation,       CLASS,         _,              0, _,       0, PUSH, Y, NEXT,   JOINED)  \
    X(GetOuterSlot,            SCOPE_SLOT,    _,              0, _,       1, _,    Y, NEXT,   JOINED)  \
    X(SetScopeSlotLocal,       SCOPE_LOCAL,   _,              0, _,       0, _,    Y, NEXT,   JOINED)  \
    X(ReturnLocal,             REG,           _,              0, _,       0, _,    N, END,    JOINED)  \
    X(ConvertSSwapPop,         NONE,          _,              2, _,       1, _,    Y, NEXT,   CUSTOM)  \
    X(StringLength,            NONE,          _,              1, _,       1, _,    Y, NEXT,   CUSTOM)  \
    X(CallClassName,           CALL_NATIVE,   _,              1, ARGS,    PR, _,   Y, NEXT,   CUSTOM)  \
    X(ModuloIConst,            I32,           _,              1, _,       1, _,    Y, NEXT,   JOINED)  \
    X(GetLocalModuloIConst,    REG_INT,       _,              0, _,       1, _,    Y, NEXT,   JOINED)  \
    X(TypeOfLocal,             REG_REG,       _,              0, _,       0, _,    N, NEXT,   JOINED)  \
    X(ReturnLocalString,       REG,           _,              0, _,       0, _,    Y, END,    JOINED)  \
    X(LocalStringLength,       REG,           _,              0, _,       1, _,    Y, NEXT,   JOINED)  \
    X(SetTwoLocals,            REG_REG,       _,              1, _,       0, _,    N, NEXT,   JOINED)
// clang-format on

enum class OpKind : uint8_t {
#define VINDLE_AVM2_OP_ENUM(kind, layout, source, pops, more, pushes, scope, throws, flow, origin) kind,
    VINDLE_AVM2_OP_KINDS(VINDLE_AVM2_OP_ENUM)
#undef VINDLE_AVM2_OP_ENUM
};

inline constexpr size_t OP_KIND_COUNT = 0
#define VINDLE_AVM2_OP_COUNT(kind, layout, source, pops, more, pushes, scope, throws, flow, origin) +1
    VINDLE_AVM2_OP_KINDS(VINDLE_AVM2_OP_COUNT)
#undef VINDLE_AVM2_OP_COUNT
    ;
static_assert(OP_KIND_COUNT == 187);

// Where an op keeps its operands. Fields: a, b, c (one byte each), n (32
// bits), word (pointer-sized).
enum class OpLayout : uint8_t {
    NONE,
    BOTH_INT,       // b: both operands are known to be int
    NOT_NULL,       // a: the value is known not to be null or undefined
    REG,            // n: register
    ARGS,           // n: argument count (name/value pairs for NewObject); word: a `Call`'s site, once
                    // numbered (`number_call_sites`)
    LINE,           // n: line number
    I32,            // n: the integer
    U32,            // n: the unsigned integer
    F64,            // word: the double
    CLASS,          // a: a shared activation (`shares_activation`); word: class
    CLASS_UNREAD,   // word: class, never read and not traced (Number, int or uint)
    RETURN_TYPE,    // word: the method's return type, null for none
    MN,             // word: multiname
    ARGS_MN,        // n: argument count; word: multiname
    METHOD,         // word: method
    ARGS_METHOD,    // n: argument count; word: method
    STRING,         // word: string
    NAMESPACE,      // word: namespace (null: the any-namespace)
    SCRIPT,         // word: script
    TARGET,         // word: target op index
    SCOPE,          // word: scope index
    SLOT,           // word: slot index, zero-based
    EXCEPTION,      // word: exception entry index
    SWITCH,         // word: LookupSwitch record
    DEBUG,          // a: debug type; b: register; word: name string
    CALL_METHOD,    // a: push result; b: set once the op has its site (`number_call_sites`), whose
                    // address its word then is; n: argument count; word: method table index
    CALL_NATIVE,    // a: push result; n: argument count; word: native function
    ARGS_SLOT,      // n: argument count; word: slot index
    REG_SLOT,       // n: register; word: slot index
    SCOPE_SLOT,     // n: outer scope index; word: slot index
    SCOPE_LOCAL,    // a: local scope index; n: register; word: slot index
    REG_REG,        // n: first (object, read or stored) register; word: second (index, written or
                    // stored) register
    COMPARE,        // a: comparison; b: both int
    CMP_BRANCH,     // a: comparison; b: both int; c: jump if true; word: target
    CMP_LOCAL_INT,  // a: comparison; b: int test bits; c: jump if true, backward, above; n: register;
                    // word: int threshold (low half), target (high)
    CMP_LOCALS,     // a: comparison; b: both int; c: jump if true; n: left register;
                    // word: right register (low half), target (high)
    REG_INT,        // n: register; word: integer (low half)
    REG_STRING,     // n: register; word: string
    REG_VALUE,      // a: a constant's tag (no string or object); b, c: its run (`constants_after`);
                    // n: register; word: its payload
    NAME_GUARD,     // word: NameGuardData record
};

// What "pops" counts beyond its fixed number.
enum class PopsMore : uint8_t { None, Args, Pairs, Multiname, ArgsMultiname };
enum class ScopeEffect : uint8_t { None, Push, PushWith, Pop };
enum class Throws : uint8_t { Never, Always, BackwardBranch };
enum class OpFlow : uint8_t { Nop, Next, Branch, Jump, Switch, End };
enum class OpOrigin : uint8_t { Abc, Rewrite, Custom, Joined };

// The comparison of `CompareNumbers` and the joined compare-and-branch kinds.
enum class Comparison : uint8_t { LessThan, LessEquals, GreaterThan, GreaterEquals, Equals, StrictEquals };

struct OpInfo {
    std::string_view name;  // "GetLocal"
    OpLayout layout;
    uint8_t pops;
    PopsMore pops_more;
    // Values pushed; PUSH_RESULT: one when the push-result flag is set.
    int8_t pushes;
    ScopeEffect scope;
    Throws throws;
    OpFlow flow;
    OpOrigin origin;
};
inline constexpr int8_t PUSH_RESULT = -1;

namespace op_table_detail {
// clang-format off
#define VINDLE_AVM2_MORE__ PopsMore::None
#define VINDLE_AVM2_MORE_ARGS PopsMore::Args
#define VINDLE_AVM2_MORE_PAIRS PopsMore::Pairs
#define VINDLE_AVM2_MORE_MN PopsMore::Multiname
#define VINDLE_AVM2_MORE_ARGS_MN PopsMore::ArgsMultiname
#define VINDLE_AVM2_PUSHES_0 0
#define VINDLE_AVM2_PUSHES_1 1
#define VINDLE_AVM2_PUSHES_2 2
#define VINDLE_AVM2_PUSHES_PR PUSH_RESULT
#define VINDLE_AVM2_SCOPE__ ScopeEffect::None
#define VINDLE_AVM2_SCOPE_PUSH ScopeEffect::Push
#define VINDLE_AVM2_SCOPE_WITH ScopeEffect::PushWith
#define VINDLE_AVM2_SCOPE_POP ScopeEffect::Pop
#define VINDLE_AVM2_THROWS_Y Throws::Always
#define VINDLE_AVM2_THROWS_N Throws::Never
#define VINDLE_AVM2_THROWS_B Throws::BackwardBranch
#define VINDLE_AVM2_FLOW_NOP OpFlow::Nop
#define VINDLE_AVM2_FLOW_NEXT OpFlow::Next
#define VINDLE_AVM2_FLOW_BRANCH OpFlow::Branch
#define VINDLE_AVM2_FLOW_JUMP OpFlow::Jump
#define VINDLE_AVM2_FLOW_SWITCH OpFlow::Switch
#define VINDLE_AVM2_FLOW_END OpFlow::End
#define VINDLE_AVM2_ORIGIN_ABC OpOrigin::Abc
#define VINDLE_AVM2_ORIGIN_REWRITE OpOrigin::Rewrite
#define VINDLE_AVM2_ORIGIN_CUSTOM OpOrigin::Custom
#define VINDLE_AVM2_ORIGIN_JOINED OpOrigin::Joined
// clang-format on
#define VINDLE_AVM2_OP_INFO(kind, layout, source, pops, more, pushes, scope, throws, flow, origin) \
    OpInfo{#kind,                                                                                  \
           OpLayout::layout,                                                                       \
           pops,                                                                                   \
           VINDLE_AVM2_MORE_##more,                                                                \
           VINDLE_AVM2_PUSHES_##pushes,                                                            \
           VINDLE_AVM2_SCOPE_##scope,                                                              \
           VINDLE_AVM2_THROWS_##throws,                                                            \
           VINDLE_AVM2_FLOW_##flow,                                                                \
           VINDLE_AVM2_ORIGIN_##origin},
inline constexpr OpInfo TABLE[] = {VINDLE_AVM2_OP_KINDS(VINDLE_AVM2_OP_INFO)};
#undef VINDLE_AVM2_OP_INFO
// clang-format off
#undef VINDLE_AVM2_MORE__
#undef VINDLE_AVM2_MORE_ARGS
#undef VINDLE_AVM2_MORE_PAIRS
#undef VINDLE_AVM2_MORE_MN
#undef VINDLE_AVM2_MORE_ARGS_MN
#undef VINDLE_AVM2_PUSHES_0
#undef VINDLE_AVM2_PUSHES_1
#undef VINDLE_AVM2_PUSHES_2
#undef VINDLE_AVM2_PUSHES_PR
#undef VINDLE_AVM2_SCOPE__
#undef VINDLE_AVM2_SCOPE_PUSH
#undef VINDLE_AVM2_SCOPE_WITH
#undef VINDLE_AVM2_SCOPE_POP
#undef VINDLE_AVM2_THROWS_Y
#undef VINDLE_AVM2_THROWS_N
#undef VINDLE_AVM2_THROWS_B
#undef VINDLE_AVM2_FLOW_NOP
#undef VINDLE_AVM2_FLOW_NEXT
#undef VINDLE_AVM2_FLOW_BRANCH
#undef VINDLE_AVM2_FLOW_JUMP
#undef VINDLE_AVM2_FLOW_SWITCH
#undef VINDLE_AVM2_FLOW_END
#undef VINDLE_AVM2_ORIGIN_ABC
#undef VINDLE_AVM2_ORIGIN_REWRITE
#undef VINDLE_AVM2_ORIGIN_CUSTOM
#undef VINDLE_AVM2_ORIGIN_JOINED
// clang-format on
}  // namespace op_table_detail

constexpr const OpInfo& op_info(OpKind kind) { return op_table_detail::TABLE[static_cast<size_t>(kind)]; }
constexpr std::string_view op_kind_name(OpKind kind) { return op_info(kind).name; }

// The record of a lookupswitch: its default target and its case targets (case
// i is taken for the index i). The verifier first stores raw byte offsets in
// them, then op indices.
class LookupSwitchData final : public gc::Object {
public:
    void trace(gc::Tracer&) const override {}
    size_t default_target = 0;
    std::vector<size_t> case_targets;
};

// The record of a `FindPropGuarded`: a name lookup bound while verifying
// whose answer holds only while none of the scope entries it passes over has
// the name as a trait. Each check names such an entry (register 0, the
// receiver; a local scope entry; or an entry of the outer chain) and the
// vtable the verifier saw for it (none when it knew no class); an entry whose
// vtable at run time is another one that has the name is the answer, as in
// the run-time lookup. The checks run in the lookup's order, the local scopes
// from the top down, then the outer chain; then the bound answer is taken.
class NameGuardData final : public gc::Object {
public:
    void trace(gc::Tracer& t) const override;

    enum class Target : uint8_t { Script, ScopeObject, Receiver, OuterScope };
    struct Check {
        gc::Gc<VTableData> assumed;
        uint32_t scope = 0;  // index above the frame's scope base, or in the outer chain
        bool receiver = false;
        bool outer = false;
    };
    static constexpr size_t MAX_CHECKS = 4;

    gc::Gc<MultinameData> name;
    gc::Gc<ScriptData> script;  // Script
    uint32_t index = 0;         // ScopeObject, OuterScope
    Target target = Target::Script;
    // OuterScope: the answer's entry is checked too, against `target_assumed`;
    // when it has another vtable without the name, the lookup is made in
    // full, as `FindPropStrict` (`strict`) or `FindProperty` makes it.
    bool target_checked = false;
    bool strict = false;
    gc::Gc<VTableData> target_assumed;
    // The length of the outer chain verified, where a check or the answer is
    // an entry of it (NO_OUTER otherwise): a chain of another length is
    // searched in full.
    static constexpr uint32_t NO_OUTER = UINT32_MAX;
    uint32_t outer_len = NO_OUTER;
    uint8_t check_count = 0;
    std::array<Check, MAX_CHECKS> checks{};

    // Whether the op may read the frame's scope stack (a check of a scope
    // entry, a scope entry as the answer, or a lookup made in full).
    bool reads_scopes() const;
};

class Op {
public:
    Op() = default;  // Nop
    explicit Op(OpKind kind) : kind_(kind) { check(OpLayout::NONE); }

    OpKind kind() const { return kind_; }
    const OpInfo& info() const { return op_info(kind_); }
    OpLayout layout() const { return op_info(kind_).layout; }

    // Builders, one per layout (the kind must have that layout).
    static Op both_int(OpKind k, bool both) { return Op(k, OpLayout::BOTH_INT).set_b(both); }
    static Op not_null(OpKind k, bool not_null) { return Op(k, OpLayout::NOT_NULL).set_a(not_null); }
    static Op with_n(OpKind k, uint32_t n);  // REG, ARGS, LINE, U32
    // REG, built in line: for a kind known where the op is made, whose
    // layout test the compiler then drops.
    static Op with_reg(OpKind k, uint32_t reg) { return Op(k, OpLayout::REG).set_n(reg); }
    static Op with_i32(OpKind k, int32_t v) { return Op(k, OpLayout::I32).set_n(static_cast<uint32_t>(v)); }
    static Op with_f64(OpKind k, double v);
    static Op with_class(OpKind k, gc::Gc<ClassData> c);  // CLASS, CLASS_UNREAD, RETURN_TYPE
    static Op with_multiname(OpKind k, gc::Gc<MultinameData> m) {
        return Op(k, OpLayout::MN).set_ptr(m.get());
    }
    static Op with_args_multiname(OpKind k, uint32_t args, gc::Gc<MultinameData> m) {
        return Op(k, OpLayout::ARGS_MN).set_n(args).set_ptr(m.get());
    }
    static Op with_method(OpKind k, gc::Gc<MethodData> m) { return Op(k, OpLayout::METHOD).set_ptr(m.get()); }
    static Op with_args_method(OpKind k, uint32_t args, gc::Gc<MethodData> m) {
        return Op(k, OpLayout::ARGS_METHOD).set_n(args).set_ptr(m.get());
    }
    static Op with_string(OpKind k, gc::Gc<common::AvmStringRepr> s) {
        return Op(k, OpLayout::STRING).set_ptr(s.get());
    }
    static Op with_namespace(OpKind k, Namespace ns) {
        return Op(k, OpLayout::NAMESPACE).set_ptr(ns.data().get());
    }
    static Op with_script(OpKind k, gc::Gc<ScriptData> s) { return Op(k, OpLayout::SCRIPT).set_ptr(s.get()); }
    static Op with_word(OpKind k, uint64_t w);  // TARGET, SCOPE, SLOT, EXCEPTION
    static Op with_name_guard(gc::Gc<NameGuardData> g) {
        return Op(OpKind::FindPropGuarded, OpLayout::NAME_GUARD).set_ptr(g.get());
    }
    static Op with_switch(gc::Gc<LookupSwitchData> s) {
        return Op(OpKind::LookupSwitch, OpLayout::SWITCH).set_ptr(s.get());
    }
    static Op debug(uint8_t type, uint8_t reg, gc::Gc<common::AvmStringRepr> name) {
        return Op(OpKind::Debug, OpLayout::DEBUG).set_a(type).set_b(reg).set_ptr(name.get());
    }
    static Op call_method(bool push_result, uint32_t args, uint64_t disp_id) {
        return Op(OpKind::CallMethod, OpLayout::CALL_METHOD).set_a(push_result).set_n(args).set_word(disp_id);
    }
    // (`k` CallNative, or a kind of its layout that stands for one native.)
    static Op call_native(bool push_result, uint32_t args, NativeMethodImpl f,
                          OpKind k = OpKind::CallNative) {
        return Op(k, OpLayout::CALL_NATIVE)
            .set_a(push_result)
            .set_n(args)
            .set_word(reinterpret_cast<uintptr_t>(f));
    }
    static Op args_slot(uint32_t args, uint64_t slot) {
        return Op(OpKind::ConstructSlot, OpLayout::ARGS_SLOT).set_n(args).set_word(slot);
    }
    static Op reg_slot(uint32_t reg, uint64_t slot) {
        return Op(OpKind::GetLocalSlot, OpLayout::REG_SLOT).set_n(reg).set_word(slot);
    }
    static Op scope_slot(uint32_t scope, uint64_t slot) {
        return Op(OpKind::GetOuterSlot, OpLayout::SCOPE_SLOT).set_n(scope).set_word(slot);
    }
    static Op scope_local(uint8_t scope, uint32_t reg, uint64_t slot) {
        return Op(OpKind::SetScopeSlotLocal, OpLayout::SCOPE_LOCAL).set_a(scope).set_n(reg).set_word(slot);
    }
    static Op reg_int(OpKind k, uint32_t reg, int32_t value) {
        return Op(k, OpLayout::REG_INT).set_n(reg).set_word(static_cast<uint32_t>(value));
    }
    static Op reg_string(OpKind k, uint32_t reg, gc::Gc<common::AvmStringRepr> s) {
        return Op(k, OpLayout::REG_STRING).set_n(reg).set_ptr(s.get());
    }
    static Op reg_value(OpKind k, uint32_t reg, uint8_t tag, uint64_t payload) {
        return Op(k, OpLayout::REG_VALUE).set_a(tag).set_n(reg).set_word(payload);
    }
    static Op reg_reg(OpKind k, uint32_t first, uint32_t second) {
        return Op(k, OpLayout::REG_REG).set_n(first).set_word(second);
    }
    static Op compare(Comparison cmp, bool both) {
        return Op(OpKind::CompareNumbers, OpLayout::COMPARE).set_a(static_cast<uint8_t>(cmp)).set_b(both);
    }
    // `at` is the op's own index (as for the two below).
    static Op if_compare_numbers(Comparison cmp, bool both, bool jump_if_true, uint64_t target, size_t at) {
        return Op(OpKind::IfCompareNumbers, OpLayout::CMP_BRANCH)
            .set_a(static_cast<uint8_t>(cmp))
            .set_b(both)
            .set_c(two_value_branch_bits(cmp, jump_if_true, target <= at))
            .set_word(target);
    }
    // `at` is the op's own index: a branch to it or before it counts a tick.
    static Op if_compare_local_int(Comparison cmp, bool jump_if_true, uint32_t reg, int32_t value,
                                   uint32_t target, size_t at) {
        return Op(OpKind::IfCompareLocalInt, OpLayout::CMP_LOCAL_INT)
            .set_a(static_cast<uint8_t>(cmp))
            .set_b(int_test_bits(cmp, jump_if_true, value))
            .set_c(static_cast<uint8_t>((jump_if_true ? 1 : 0) | (target <= at ? BACKWARD_BRANCH : 0) |
                                        (threshold_above(cmp) ? THRESHOLD_ABOVE : 0)))
            .set_n(reg)
            .set_word(static_cast<uint32_t>(int_threshold(cmp, value)) | (uint64_t{target} << 32));
    }
    static Op if_compare_locals(Comparison cmp, bool both, bool jump_if_true, uint32_t left, uint32_t right,
                                uint32_t target, size_t at) {
        return Op(OpKind::IfCompareLocals, OpLayout::CMP_LOCALS)
            .set_a(static_cast<uint8_t>(cmp))
            .set_b(both)
            .set_c(two_value_branch_bits(cmp, jump_if_true, target <= at))
            .set_n(left)
            .set_word(right | (uint64_t{target} << 32));
    }

    // Operand reads; each is meaningful for the layouts named beside it.
    uint32_t reg() const { return n_; }   // REG and every REG_*, CMP_LOCAL_INT; CMP_LOCALS left
    uint32_t args() const { return n_; }  // ARGS, ARGS_MN, ARGS_METHOD, ARGS_SLOT, CALL_*
    uint32_t line() const { return n_; }  // LINE
    int32_t i32() const { return static_cast<int32_t>(n_); }  // I32
    uint32_t u32() const { return n_; }                       // U32
    uint32_t scope_index() const { return n_; }               // SCOPE_SLOT
    double f64() const;                                       // F64
    bool both_int() const { return b_ != 0; }                 // BOTH_INT, COMPARE, CMP_BRANCH, CMP_LOCALS
    bool not_null() const { return a_ != 0; }                 // NOT_NULL
    bool push_result() const { return a_ != 0; }              // CALL_*
    Comparison comparison() const { return static_cast<Comparison>(a_); }
    bool jump_if_true() const { return (c_ & 1) != 0; }  // CMP_BRANCH, CMP_LOCAL_INT, CMP_LOCALS
    // CMP_LOCAL_INT, CMP_BRANCH, CMP_LOCALS: the target is the op or one
    // before it. (The passes after the join drop ops but keep their order.)
    bool branches_backward() const { return (c_ & BACKWARD_BRANCH) != 0; }
    // CMP_BRANCH, CMP_LOCALS: whether the branch is taken when two ints
    // compare in this order (0 less, 1 equal, 2 greater).
    bool int_order_taken(unsigned order) const { return ((c_ >> ORDER_SHIFT) >> order) & 1u; }
    uint8_t value_tag() const { return a_; }  // REG_VALUE (the payload is `word`)
    // REG_VALUE (`SetLocalConst`): how many of the `SetLocalConst` ops right
    // after it, into the registers after its own, it stores as well (its
    // run, 0 for none), and the run's index in
    // `VerifiedMethodInfo::constant_runs`, which holds the run's values, its
    // own first.
    uint8_t constants_after() const { return b_; }
    uint8_t constant_run() const { return c_; }
    // CLASS (`NewActivation`, `PushNewActivation`): whether the op pushes
    // the one activation its method keeps
    // (`VerifiedMethodInfo::shared_activation`) instead of a new one.
    bool shares_activation() const { return a_ != 0; }
    uint8_t debug_type() const { return a_; }      // DEBUG
    uint8_t debug_register() const { return b_; }  // DEBUG
    // SCOPE_LOCAL
    uint8_t local_scope_index() const { return a_; }
    // TARGET, SCOPE, SLOT, EXCEPTION, CALL_METHOD, ARGS_SLOT, REG_SLOT, SCOPE_SLOT, SCOPE_LOCAL, CMP_BRANCH;
    // REG_REG second register
    uint64_t word() const { return word_; }
    // CALL_METHOD: whether the word is the address of the op's site, which
    // keeps the method table index (`number_call_sites`); set, and dropped
    // with the index put back.
    bool has_call_site() const { return b_ != 0; }
    void set_call_site(const void* site) {
        b_ = 1;
        word_ = reinterpret_cast<uintptr_t>(site);
    }
    void drop_call_site(uint32_t disp_id) {
        b_ = 0;
        word_ = disp_id;
    }
    size_t target() const { return static_cast<size_t>(word_); }  // TARGET, CMP_BRANCH
    uint32_t low_word() const { return static_cast<uint32_t>(word_); }
    uint32_t high_word() const { return static_cast<uint32_t>(word_ >> 32); }
    // CMP_LOCAL_INT: the integer the local is compared with.
    int32_t compare_value() const { return static_cast<int32_t>(low_word() - ((c_ >> 2) & 1u)); }
    int32_t int_value() const { return static_cast<int32_t>(low_word()); }    // REG_INT
    uint32_t right_register() const { return low_word(); }                    // CMP_LOCALS
    uint32_t joined_target() const { return high_word(); }                    // CMP_LOCAL_INT, CMP_LOCALS
    gc::Gc<ClassData> class_() const { return ptr<ClassData>(); }             // CLASS*, RETURN_TYPE
    gc::Gc<MultinameData> multiname() const { return ptr<MultinameData>(); }  // MN, ARGS_MN
    gc::Gc<MethodData> method() const { return ptr<MethodData>(); }           // METHOD, ARGS_METHOD
    // STRING, DEBUG, REG_STRING
    gc::Gc<common::AvmStringRepr> string() const { return ptr<common::AvmStringRepr>(); }
    Namespace ns() const { return Namespace(ptr<NamespaceData>()); }                       // NAMESPACE
    gc::Gc<ScriptData> script() const { return ptr<ScriptData>(); }                        // SCRIPT
    gc::Gc<LookupSwitchData> lookup_switch() const { return ptr<LookupSwitchData>(); }     // SWITCH
    gc::Gc<NameGuardData> name_guard() const { return ptr<NameGuardData>(); }              // NAME_GUARD
    NativeMethodImpl native() const { return reinterpret_cast<NativeMethodImpl>(word_); }  // CALL_NATIVE
    // CMP_LOCAL_INT: an int local takes the branch when its test against
    // `int_threshold` (`x == t` with INT_TEST_EQUALS, else `x < t`) differs
    // from INT_TEST_INVERT.
    int32_t int_threshold() const { return static_cast<int32_t>(low_word()); }
    uint8_t int_test_bits() const { return b_; }
    static constexpr uint8_t INT_TEST_INVERT = 1, INT_TEST_EQUALS = 2;
    // CMP_LOCAL_INT: where in the op's bytes the test bits, the threshold
    // and the target lie (on a little-endian machine), for a test that reads
    // each in place.
    static constexpr size_t INT_TEST_BITS_AT = 2, THRESHOLD_AT = 8, JOINED_TARGET_AT = 12;
    // In c, beside the sense: the branch goes backward; the threshold is the
    // integer plus one. (c lies right after the test bits, so that a test of
    // both reads one 16-bit word.)
    static constexpr uint8_t BACKWARD_BRANCH = 2, THRESHOLD_ABOVE = 4;
    static constexpr size_t BRANCH_BITS_AT = INT_TEST_BITS_AT + 1;
    // In c of CMP_BRANCH and CMP_LOCALS, beside the sense and the direction:
    // from this bit up, a bit for each order of two ints that takes the
    // branch.
    static constexpr unsigned ORDER_SHIFT = 2;

    // LocalEqualsString: the table of the chain of string cases from the op
    // that the interpreter keeps (`VerifiedMethodInfo::string_cases`), once
    // it looked: whether there is one in a, its index in b and c. A chain
    // too short for a table is marked so, with its count of cases in b and c
    // (CASES_SHORT).
    static constexpr uint8_t CASES_UNSEEN = 0, CASES_TABLE = 1, CASES_NONE = 2, CASES_SHORT = 3;
    uint8_t case_table_state() const { return a_; }
    uint32_t case_table() const { return b_ | uint32_t{c_} << 8; }
    void set_case_table(uint8_t state, uint32_t index) {
        a_ = state;
        b_ = static_cast<uint8_t>(index);
        c_ = static_cast<uint8_t>(index >> 8);
    }

    // GetScriptGlobals (SCRIPT): what the op reads once the interpreter
    // found its script initialized, which it stays: the slot that the
    // `GetSlot` right after it reads, when the globals have it in their
    // cell (they keep their slots), else the globals. Until then, unseen.
    // A slot is read at the byte offset from the globals' record that the
    // op keeps in n (`globals_slot_at`).
    static constexpr uint8_t GLOBALS_UNSEEN = 0, GLOBALS_SLOT = 1, GLOBALS_OBJECT = 2;
    uint8_t globals_read() const { return a_; }
    uint32_t globals_slot_at() const { return n_; }
    void set_globals_read(uint8_t read) { a_ = read; }
    void set_globals_slot_at(uint32_t at) {
        a_ = GLOBALS_SLOT;
        n_ = at;
    }

    // Changes of an op in place by the verifier and the passes after it.
    void set_word_value(uint64_t w) { word_ = w; }
    void set_both_int(bool v) { b_ = v; }
    void set_not_null(bool v) { a_ = v; }
    void set_shares_activation() { a_ = 1; }
    void set_constant_run(uint8_t after, uint8_t run) {
        b_ = after;
        c_ = run;
    }

    // Visits the objects the op holds.
    void trace(gc::Tracer& t) const;

private:
    // The threshold and test bits of an int local against `value`: every
    // ordering is `x < t` or its negation, with `t` the value or (for <= and
    // >) the value plus one. Past the greatest int, `x < t` wraps to never
    // holding: `x <= max` is then the negation and `x > max` the test itself.
    static constexpr bool threshold_above(Comparison cmp) {
        return cmp == Comparison::LessEquals || cmp == Comparison::GreaterThan;
    }
    static constexpr int32_t int_threshold(Comparison cmp, int32_t value) {
        return static_cast<int32_t>(static_cast<uint32_t>(value) + (threshold_above(cmp) ? 1u : 0u));
    }
    static constexpr uint8_t int_test_bits(Comparison cmp, bool jump_if_true, int32_t value) {
        bool negated = false;  // the comparison holds when the test fails
        bool equals = false;
        switch (cmp) {
            case Comparison::LessThan: break;
            case Comparison::GreaterEquals: negated = true; break;
            case Comparison::LessEquals: negated = value == INT32_MAX; break;
            case Comparison::GreaterThan: negated = value != INT32_MAX; break;
            case Comparison::Equals:
            case Comparison::StrictEquals: equals = true; break;
        }
        // Taken when the comparison's result is the branch's sense.
        const bool invert = negated == jump_if_true;
        return static_cast<uint8_t>((invert ? INT_TEST_INVERT : 0) | (equals ? INT_TEST_EQUALS : 0));
    }
    // The orders (a bit each: less, equal, greater) of two ints for which a
    // branch on their comparison is taken.
    static constexpr uint8_t taken_orders(Comparison cmp, bool jump_if_true) {
        unsigned holds = 0;
        switch (cmp) {
            case Comparison::LessThan: holds = 1; break;
            case Comparison::LessEquals: holds = 3; break;
            case Comparison::GreaterThan: holds = 4; break;
            case Comparison::GreaterEquals: holds = 6; break;
            case Comparison::Equals:
            case Comparison::StrictEquals: holds = 2; break;
        }
        return static_cast<uint8_t>(jump_if_true ? holds : ~holds & 7u);
    }
    // The sense, direction and taken orders of a branch on two values.
    static constexpr uint8_t two_value_branch_bits(Comparison cmp, bool jump_if_true, bool backward) {
        return static_cast<uint8_t>((jump_if_true ? 1 : 0) | (backward ? BACKWARD_BRANCH : 0) |
                                    (taken_orders(cmp, jump_if_true) << ORDER_SHIFT));
    }
    Op(OpKind k, OpLayout expected) : kind_(k) { check(expected); }
    void check(OpLayout expected) const {
        static_assert(offsetof(Op, b_) == INT_TEST_BITS_AT && offsetof(Op, c_) == BRANCH_BITS_AT &&
                      offsetof(Op, word_) == THRESHOLD_AT && THRESHOLD_AT + 4 == JOINED_TARGET_AT);
        if (op_info(kind_).layout != expected) fatal("AVM2 op built with the operands of another layout");
    }
    Op& set_a(uint8_t v) {
        a_ = v;
        return *this;
    }
    Op& set_b(uint8_t v) {
        b_ = v;
        return *this;
    }
    Op& set_c(uint8_t v) {
        c_ = v;
        return *this;
    }
    Op& set_n(uint32_t v) {
        n_ = v;
        return *this;
    }
    Op& set_word(uint64_t v) {
        word_ = v;
        return *this;
    }
    template <class T>
    Op& set_ptr(const T* p) {
        word_ = reinterpret_cast<uintptr_t>(p);
        return *this;
    }
    template <class T>
    gc::Gc<T> ptr() const {
        return gc::Gc<T>::from_raw(reinterpret_cast<const T*>(static_cast<uintptr_t>(word_)));
    }

    OpKind kind_ = OpKind::Nop;
    uint8_t a_ = 0;
    uint8_t b_ = 0;
    uint8_t c_ = 0;
    uint32_t n_ = 0;
    uint64_t word_ = 0;
};

static_assert(sizeof(Op) == 16);
static_assert(std::is_trivially_copyable_v<Op>);

// One line of text for an op: its kind's name and operands, branch targets
// as "-> 12". "GetLocal 1", "CallPropVoid 1 trace", "IfFalse -> 7".
std::string disassemble(const Op& op);
// Every op, one a line, each after its index: "   3  PushString \"a\"\n".
std::string disassemble(const std::vector<Op>& ops);

}  // namespace vindle::avm2
