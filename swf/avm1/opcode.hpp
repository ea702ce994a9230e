#pragma once
// The AVM1 instruction set. Each action is named once, in VINDLE_AVM1_ACTIONS,
// with its opcode byte and its operands; the `OpCode` enum, the names, the
// decoder (read.cpp), the operand storage of `Action` and the debug text
// (types.hpp, action.cpp) are all generated from that list.
//
// Bytes from 0x80 up carry a length and a body; below 0x80 an action is the
// opcode byte alone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// X(Name, opcode byte, operands, pops, pushes): operands is NONE for an action
// that carries nothing (Call's body, if any, is skipped), FIELDS for one decoded
// into the operand struct `actions::Name` of types.hpp. pops and pushes are the
// stack values the action takes and leaves; -1 where the count is only known
// when it runs (a count popped first, a Push's operands, a function's name).
#define VINDLE_AVM1_ACTIONS(X)              \
    X(End, 0x00, NONE, 0, 0)                \
    X(NextFrame, 0x04, NONE, 0, 0)          \
    X(PreviousFrame, 0x05, NONE, 0, 0)      \
    X(Play, 0x06, NONE, 0, 0)               \
    X(Stop, 0x07, NONE, 0, 0)               \
    X(ToggleQuality, 0x08, NONE, 0, 0)      \
    X(StopSounds, 0x09, NONE, 0, 0)         \
    X(Add, 0x0A, NONE, 2, 1)                \
    X(Subtract, 0x0B, NONE, 2, 1)           \
    X(Multiply, 0x0C, NONE, 2, 1)           \
    X(Divide, 0x0D, NONE, 2, 1)             \
    X(Equals, 0x0E, NONE, 2, 1)             \
    X(Less, 0x0F, NONE, 2, 1)               \
    X(And, 0x10, NONE, 2, 1)                \
    X(Or, 0x11, NONE, 2, 1)                 \
    X(Not, 0x12, NONE, 1, 1)                \
    X(StringEquals, 0x13, NONE, 2, 1)       \
    X(StringLength, 0x14, NONE, 1, 1)       \
    X(StringExtract, 0x15, NONE, 3, 1)      \
    X(Pop, 0x17, NONE, 1, 0)                \
    X(ToInteger, 0x18, NONE, 1, 1)          \
    X(GetVariable, 0x1C, NONE, 1, 1)        \
    X(SetVariable, 0x1D, NONE, 2, 0)        \
    X(SetTarget2, 0x20, NONE, 1, 0)         \
    X(StringAdd, 0x21, NONE, 2, 1)          \
    X(GetProperty, 0x22, NONE, 2, 1)        \
    X(SetProperty, 0x23, NONE, 3, 0)        \
    X(CloneSprite, 0x24, NONE, 3, 0)        \
    X(RemoveSprite, 0x25, NONE, 1, 0)       \
    X(Trace, 0x26, NONE, 1, 0)              \
    X(StartDrag, 0x27, NONE, -1, 0)         \
    X(EndDrag, 0x28, NONE, 0, 0)            \
    X(StringLess, 0x29, NONE, 2, 1)         \
    X(Throw, 0x2A, NONE, 1, 0)              \
    X(CastOp, 0x2B, NONE, 2, 1)             \
    X(ImplementsOp, 0x2C, NONE, -1, 0)      \
    X(RandomNumber, 0x30, NONE, 1, 1)       \
    X(MBStringLength, 0x31, NONE, 1, 1)     \
    X(CharToAscii, 0x32, NONE, 1, 1)        \
    X(AsciiToChar, 0x33, NONE, 1, 1)        \
    X(GetTime, 0x34, NONE, 0, 1)            \
    X(MBStringExtract, 0x35, NONE, 3, 1)    \
    X(MBCharToAscii, 0x36, NONE, 1, 1)      \
    X(MBAsciiToChar, 0x37, NONE, 1, 1)      \
    X(Delete, 0x3A, NONE, 2, 1)             \
    X(Delete2, 0x3B, NONE, 1, 1)            \
    X(DefineLocal, 0x3C, NONE, 2, 0)        \
    X(CallFunction, 0x3D, NONE, -1, 1)      \
    X(Return, 0x3E, NONE, 1, 0)             \
    X(Modulo, 0x3F, NONE, 2, 1)             \
    X(NewObject, 0x40, NONE, -1, 1)         \
    X(DefineLocal2, 0x41, NONE, 1, 0)       \
    X(InitArray, 0x42, NONE, -1, 1)         \
    X(InitObject, 0x43, NONE, -1, 1)        \
    X(TypeOf, 0x44, NONE, 1, 1)             \
    X(TargetPath, 0x45, NONE, 1, 1)         \
    X(Enumerate, 0x46, NONE, 1, -1)         \
    X(Add2, 0x47, NONE, 2, 1)               \
    X(Less2, 0x48, NONE, 2, 1)              \
    X(Equals2, 0x49, NONE, 2, 1)            \
    X(ToNumber, 0x4A, NONE, 1, 1)           \
    X(ToString, 0x4B, NONE, 1, 1)           \
    X(PushDuplicate, 0x4C, NONE, 1, 2)      \
    X(StackSwap, 0x4D, NONE, 2, 2)          \
    X(GetMember, 0x4E, NONE, 2, 1)          \
    X(SetMember, 0x4F, NONE, 3, 0)          \
    X(Increment, 0x50, NONE, 1, 1)          \
    X(Decrement, 0x51, NONE, 1, 1)          \
    X(CallMethod, 0x52, NONE, -1, 1)        \
    X(NewMethod, 0x53, NONE, -1, 1)         \
    X(InstanceOf, 0x54, NONE, 2, 1)         \
    X(Enumerate2, 0x55, NONE, 1, -1)        \
    X(BitAnd, 0x60, NONE, 2, 1)             \
    X(BitOr, 0x61, NONE, 2, 1)              \
    X(BitXor, 0x62, NONE, 2, 1)             \
    X(BitLShift, 0x63, NONE, 2, 1)          \
    X(BitRShift, 0x64, NONE, 2, 1)          \
    X(BitURShift, 0x65, NONE, 2, 1)         \
    X(StrictEquals, 0x66, NONE, 2, 1)       \
    X(Greater, 0x67, NONE, 2, 1)            \
    X(StringGreater, 0x68, NONE, 2, 1)      \
    X(Extends, 0x69, NONE, 2, 0)            \
    X(GotoFrame, 0x81, FIELDS, 0, 0)        \
    X(GetUrl, 0x83, FIELDS, 0, 0)           \
    X(StoreRegister, 0x87, FIELDS, 1, 1)    \
    X(ConstantPool, 0x88, FIELDS, 0, 0)     \
    X(WaitForFrame, 0x8A, FIELDS, 0, 0)     \
    X(SetTarget, 0x8B, FIELDS, 0, 0)        \
    X(GotoLabel, 0x8C, FIELDS, 0, 0)        \
    X(WaitForFrame2, 0x8D, FIELDS, 1, 0)    \
    X(DefineFunction2, 0x8E, FIELDS, 0, -1) \
    X(Try, 0x8F, FIELDS, 0, 0)              \
    X(With, 0x94, FIELDS, 1, 0)             \
    X(Push, 0x96, FIELDS, 0, -1)            \
    X(Jump, 0x99, FIELDS, 0, 0)             \
    X(GetUrl2, 0x9A, FIELDS, 2, 0)          \
    X(DefineFunction, 0x9B, FIELDS, 0, -1)  \
    X(If, 0x9D, FIELDS, 1, 0)               \
    X(Call, 0x9E, NONE, 1, 0)               \
    X(GotoFrame2, 0x9F, FIELDS, 1, 0)

namespace vindle::swf::avm1 {

// The value is the opcode byte.
enum class OpCode : uint8_t {
#define VINDLE_AVM1_ENUMERATOR(name, byte, operands, pops, pushes) name = byte,
    VINDLE_AVM1_ACTIONS(VINDLE_AVM1_ENUMERATOR)
#undef VINDLE_AVM1_ENUMERATOR
};

// The byte of an opcode.
constexpr uint8_t opcode_byte(OpCode op) { return static_cast<uint8_t>(op); }

// The values an action pops and pushes; -1 where its operands or the stack decide.
struct StackEffect {
    int8_t pops = 0;
    int8_t pushes = 0;
};
constexpr StackEffect stack_effect(OpCode op) {
    switch (op) {
#define VINDLE_AVM1_EFFECT(name, byte, operands, pops, pushes) \
    case OpCode::name: return StackEffect{pops, pushes};
        VINDLE_AVM1_ACTIONS(VINDLE_AVM1_EFFECT)
#undef VINDLE_AVM1_EFFECT
    }
    return StackEffect{};
}

// The opcode of an assigned byte, or nothing.
std::optional<OpCode> opcode_from_u8(uint8_t byte);
// The name of an opcode ("Push").
std::string_view opcode_name(OpCode op);
// The display form of an opcode byte: its name, or "Unknown(<decimal byte>)".
std::string opcode_display(uint8_t byte);

}  // namespace vindle::swf::avm1
