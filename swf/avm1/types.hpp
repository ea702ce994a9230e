#pragma once
// Decoded AVM1 actions. Strings are `SwfStr` views and code blocks are views of
// the action bytes, so a decoded action borrows those bytes, which must outlive
// it; the only storage an action owns is its lists (constant-pool strings,
// function parameters, pushed values).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "swf/avm1/opcode.hpp"
#include "swf/read.hpp"

namespace vindle::swf::avm1 {

// The flag word of DefineFunction2 (only the 9 low bits are kept when read).
struct FunctionFlags {
    static constexpr uint16_t PRELOAD_THIS = 0x0001;
    static constexpr uint16_t SUPPRESS_THIS = 0x0002;
    static constexpr uint16_t PRELOAD_ARGUMENTS = 0x0004;
    static constexpr uint16_t SUPPRESS_ARGUMENTS = 0x0008;
    static constexpr uint16_t PRELOAD_SUPER = 0x0010;
    static constexpr uint16_t SUPPRESS_SUPER = 0x0020;
    static constexpr uint16_t PRELOAD_ROOT = 0x0040;
    static constexpr uint16_t PRELOAD_PARENT = 0x0080;
    static constexpr uint16_t PRELOAD_GLOBAL = 0x0100;
    static constexpr uint16_t ALL = 0x01FF;

    uint16_t bits = 0;
    constexpr bool contains(uint16_t flag) const { return (bits & flag) == flag; }
    friend bool operator==(FunctionFlags, FunctionFlags) = default;
};

// How GetUrl2 sends the movie's variables.
enum class SendVarsMethod : uint8_t { None = 0, Get = 1, Post = 2 };

// The flag byte of GetUrl2 (only bits 0x01, 0x02, 0x40 and 0x80 are kept when read).
struct GetUrlFlags {
    static constexpr uint8_t METHOD_MASK = 0x03;
    static constexpr uint8_t LOAD_TARGET = 0x40;     // the target names a sprite, not a window
    static constexpr uint8_t LOAD_VARIABLES = 0x80;  // load variables, not a movie or page

    uint8_t bits = 0;
    constexpr SendVarsMethod method() const { return static_cast<SendVarsMethod>(bits & METHOD_MASK); }
    constexpr bool contains(uint8_t flag) const { return (bits & flag) == flag; }
    friend bool operator==(GetUrlFlags, GetUrlFlags) = default;
};

// A parameter of DefineFunction2; register 0 means the parameter is not held in a register.
struct FunctionParam {
    SwfStr name;
    uint8_t register_index = 0;
    friend bool operator==(const FunctionParam&, const FunctionParam&) = default;
};

// What the catch block of a Try binds: a variable name or a register.
namespace catch_var {
struct Var {
    SwfStr name;
    friend bool operator==(const Var&, const Var&) = default;
};
struct Register {
    uint8_t register_index = 0;
    friend bool operator==(Register, Register) = default;
};
}  // namespace catch_var
using CatchVar = std::variant<catch_var::Var, catch_var::Register>;

// One value of a Push.
namespace values {
struct Undefined {
    friend bool operator==(Undefined, Undefined) = default;
};
struct Null {
    friend bool operator==(Null, Null) = default;
};
struct Bool {
    bool value = false;
    friend bool operator==(Bool, Bool) = default;
};
struct Int {
    int32_t value = 0;
    friend bool operator==(Int, Int) = default;
};
struct Float {
    float value = 0;
    friend bool operator==(Float, Float) = default;
};
struct Double {
    double value = 0;
    friend bool operator==(Double, Double) = default;
};
struct Str {
    SwfStr value;
    friend bool operator==(const Str&, const Str&) = default;
};
struct Register {
    uint8_t index = 0;
    friend bool operator==(Register, Register) = default;
};
// An index into the current constant pool.
struct ConstantPool {
    uint16_t index = 0;
    friend bool operator==(ConstantPool, ConstantPool) = default;
};
}  // namespace values
using Value = std::variant<values::Undefined, values::Null, values::Bool, values::Int, values::Float,
                           values::Double, values::Str, values::Register, values::ConstantPool>;

// The opcodes whose action carries nothing (Call's body, if any, is skipped).
#define VINDLE_AVM1_PLAIN_ACTIONS(X)                                                                         \
    X(End)                                                                                                   \
    X(NextFrame) X(PreviousFrame) X(Play) X(Stop) X(ToggleQuality) X(StopSounds) X(Add) X(Subtract)          \
        X(Multiply) X(Divide) X(Equals) X(Less) X(And) X(Or) X(Not) X(StringEquals) X(StringLength)          \
            X(StringExtract) X(Pop) X(ToInteger) X(GetVariable) X(SetVariable) X(SetTarget2) X(StringAdd)    \
                X(GetProperty) X(SetProperty) X(CloneSprite) X(RemoveSprite) X(Trace) X(StartDrag)           \
                    X(EndDrag) X(StringLess) X(Throw) X(CastOp) X(ImplementsOp) X(RandomNumber)              \
                        X(MBStringLength) X(CharToAscii) X(AsciiToChar) X(GetTime) X(MBStringExtract)        \
                            X(MBCharToAscii) X(MBAsciiToChar) X(Delete) X(Delete2) X(DefineLocal)            \
                                X(CallFunction) X(Return) X(Modulo) X(NewObject) X(DefineLocal2)             \
                                    X(InitArray) X(InitObject) X(TypeOf) X(TargetPath) X(Enumerate) X(Add2)  \
                                        X(Less2) X(Equals2) X(ToNumber) X(ToString) X(PushDuplicate)         \
                                            X(StackSwap) X(GetMember) X(SetMember) X(Increment) X(Decrement) \
                                                X(CallMethod) X(NewMethod) X(InstanceOf) X(Enumerate2)       \
                                                    X(BitAnd) X(BitOr) X(BitXor) X(BitLShift) X(BitRShift)   \
                                                        X(BitURShift) X(StrictEquals) X(Greater)             \
                                                            X(StringGreater) X(Extends) X(Call)

// One struct per action, named as its opcode.
namespace actions {

#define VINDLE_AVM1_DECLARE_PLAIN(N)                      \
    struct N {                                            \
        static constexpr OpCode OPCODE = OpCode::N;       \
        friend constexpr bool operator==(N, N) = default; \
    };
VINDLE_AVM1_PLAIN_ACTIONS(VINDLE_AVM1_DECLARE_PLAIN)
#undef VINDLE_AVM1_DECLARE_PLAIN

struct GotoFrame {
    static constexpr OpCode OPCODE = OpCode::GotoFrame;
    uint16_t frame = 0;
};
struct GetUrl {
    static constexpr OpCode OPCODE = OpCode::GetUrl;
    SwfStr url;
    SwfStr target;
};
struct StoreRegister {
    static constexpr OpCode OPCODE = OpCode::StoreRegister;
    uint8_t register_index = 0;
};
struct ConstantPool {
    static constexpr OpCode OPCODE = OpCode::ConstantPool;
    std::vector<SwfStr> strings;
};
struct WaitForFrame {
    static constexpr OpCode OPCODE = OpCode::WaitForFrame;
    uint16_t frame = 0;
    uint8_t num_actions_to_skip = 0;
};
struct SetTarget {
    static constexpr OpCode OPCODE = OpCode::SetTarget;
    SwfStr target;
};
struct GotoLabel {
    static constexpr OpCode OPCODE = OpCode::GotoLabel;
    SwfStr label;
};
struct WaitForFrame2 {
    static constexpr OpCode OPCODE = OpCode::WaitForFrame2;
    uint8_t num_actions_to_skip = 0;
};
struct DefineFunction2 {
    static constexpr OpCode OPCODE = OpCode::DefineFunction2;
    SwfStr name;
    uint8_t register_count = 0;
    std::vector<FunctionParam> params;
    FunctionFlags flags;
    std::span<const uint8_t> actions;
};
struct Try {
    static constexpr OpCode OPCODE = OpCode::Try;
    std::span<const uint8_t> try_body;
    std::optional<std::pair<CatchVar, std::span<const uint8_t>>> catch_body;
    std::optional<std::span<const uint8_t>> finally_body;
};
struct With {
    static constexpr OpCode OPCODE = OpCode::With;
    std::span<const uint8_t> actions;
};
struct Push {
    static constexpr OpCode OPCODE = OpCode::Push;
    std::vector<Value> values;
};
struct Jump {
    static constexpr OpCode OPCODE = OpCode::Jump;
    int16_t offset = 0;
};
struct GetUrl2 {
    static constexpr OpCode OPCODE = OpCode::GetUrl2;
    GetUrlFlags flags;
};
struct DefineFunction {
    static constexpr OpCode OPCODE = OpCode::DefineFunction;
    SwfStr name;
    std::vector<SwfStr> params;
    std::span<const uint8_t> actions;
};
struct If {
    static constexpr OpCode OPCODE = OpCode::If;
    int16_t offset = 0;
};
struct GotoFrame2 {
    static constexpr OpCode OPCODE = OpCode::GotoFrame2;
    bool set_playing = false;
    uint16_t scene_offset = 0;
};
// An unassigned opcode with the bytes of its declared body (empty below 0x80).
struct Unknown {
    uint8_t opcode = 0;
    std::span<const uint8_t> data;
};

}  // namespace actions

#define VINDLE_AVM1_LIST_PLAIN(N) actions::N,
using Action =
    std::variant<VINDLE_AVM1_PLAIN_ACTIONS(VINDLE_AVM1_LIST_PLAIN) actions::GotoFrame, actions::GetUrl,
                 actions::StoreRegister, actions::ConstantPool, actions::WaitForFrame, actions::SetTarget,
                 actions::GotoLabel, actions::WaitForFrame2, actions::DefineFunction2, actions::Try,
                 actions::With, actions::Push, actions::Jump, actions::GetUrl2, actions::DefineFunction,
                 actions::If, actions::GotoFrame2, actions::Unknown>;
#undef VINDLE_AVM1_LIST_PLAIN

// The opcode byte of a decoded action.
uint8_t action_opcode(const Action& a);
// The display form of the action's opcode ("Push", "Unknown(160)").
std::string action_name(const Action& a);
// "Unknown { opcode: 160, data: [170, 187] }"
std::string debug_string(const actions::Unknown& u);

}  // namespace vindle::swf::avm1
