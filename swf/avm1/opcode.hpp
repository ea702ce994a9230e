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

// X(Name, opcode byte, operands): operands is NONE for an action that carries
// nothing (Call's body, if any, is skipped), FIELDS for one decoded into the
// operand struct `actions::Name` of types.hpp.
#define VINDLE_AVM1_ACTIONS(X) \
    X(End, 0x00, NONE)                \
    X(NextFrame, 0x04, NONE)          \
    X(PreviousFrame, 0x05, NONE)      \
    X(Play, 0x06, NONE)               \
    X(Stop, 0x07, NONE)               \
    X(ToggleQuality, 0x08, NONE)      \
    X(StopSounds, 0x09, NONE)         \
    X(Add, 0x0A, NONE)                \
    X(Subtract, 0x0B, NONE)           \
    X(Multiply, 0x0C, NONE)           \
    X(Divide, 0x0D, NONE)             \
    X(Equals, 0x0E, NONE)             \
    X(Less, 0x0F, NONE)               \
    X(And, 0x10, NONE)                \
    X(Or, 0x11, NONE)                 \
    X(Not, 0x12, NONE)                \
    X(StringEquals, 0x13, NONE)       \
    X(StringLength, 0x14, NONE)       \
    X(StringExtract, 0x15, NONE)      \
    X(Pop, 0x17, NONE)                \
    X(ToInteger, 0x18, NONE)          \
    X(GetVariable, 0x1C, NONE)        \
    X(SetVariable, 0x1D, NONE)        \
    X(SetTarget2, 0x20, NONE)         \
    X(StringAdd, 0x21, NONE)          \
    X(GetProperty, 0x22, NONE)        \
    X(SetProperty, 0x23, NONE)        \
    X(CloneSprite, 0x24, NONE)        \
    X(RemoveSprite, 0x25, NONE)       \
    X(Trace, 0x26, NONE)              \
    X(StartDrag, 0x27, NONE)          \
    X(EndDrag, 0x28, NONE)            \
    X(StringLess, 0x29, NONE)         \
    X(Throw, 0x2A, NONE)              \
    X(CastOp, 0x2B, NONE)             \
    X(ImplementsOp, 0x2C, NONE)       \
    X(RandomNumber, 0x30, NONE)       \
    X(MBStringLength, 0x31, NONE)     \
    X(CharToAscii, 0x32, NONE)        \
    X(AsciiToChar, 0x33, NONE)        \
    X(GetTime, 0x34, NONE)            \
    X(MBStringExtract, 0x35, NONE)    \
    X(MBCharToAscii, 0x36, NONE)      \
    X(MBAsciiToChar, 0x37, NONE)      \
    X(Delete, 0x3A, NONE)             \
    X(Delete2, 0x3B, NONE)            \
    X(DefineLocal, 0x3C, NONE)        \
    X(CallFunction, 0x3D, NONE)       \
    X(Return, 0x3E, NONE)             \
    X(Modulo, 0x3F, NONE)             \
    X(NewObject, 0x40, NONE)          \
    X(DefineLocal2, 0x41, NONE)       \
    X(InitArray, 0x42, NONE)          \
    X(InitObject, 0x43, NONE)         \
    X(TypeOf, 0x44, NONE)             \
    X(TargetPath, 0x45, NONE)         \
    X(Enumerate, 0x46, NONE)          \
    X(Add2, 0x47, NONE)               \
    X(Less2, 0x48, NONE)              \
    X(Equals2, 0x49, NONE)            \
    X(ToNumber, 0x4A, NONE)           \
    X(ToString, 0x4B, NONE)           \
    X(PushDuplicate, 0x4C, NONE)      \
    X(StackSwap, 0x4D, NONE)          \
    X(GetMember, 0x4E, NONE)          \
    X(SetMember, 0x4F, NONE)          \
    X(Increment, 0x50, NONE)          \
    X(Decrement, 0x51, NONE)          \
    X(CallMethod, 0x52, NONE)         \
    X(NewMethod, 0x53, NONE)          \
    X(InstanceOf, 0x54, NONE)         \
    X(Enumerate2, 0x55, NONE)         \
    X(BitAnd, 0x60, NONE)             \
    X(BitOr, 0x61, NONE)              \
    X(BitXor, 0x62, NONE)             \
    X(BitLShift, 0x63, NONE)          \
    X(BitRShift, 0x64, NONE)          \
    X(BitURShift, 0x65, NONE)         \
    X(StrictEquals, 0x66, NONE)       \
    X(Greater, 0x67, NONE)            \
    X(StringGreater, 0x68, NONE)      \
    X(Extends, 0x69, NONE)            \
    X(GotoFrame, 0x81, FIELDS)        \
    X(GetUrl, 0x83, FIELDS)           \
    X(StoreRegister, 0x87, FIELDS)    \
    X(ConstantPool, 0x88, FIELDS)     \
    X(WaitForFrame, 0x8A, FIELDS)     \
    X(SetTarget, 0x8B, FIELDS)        \
    X(GotoLabel, 0x8C, FIELDS)        \
    X(WaitForFrame2, 0x8D, FIELDS)    \
    X(DefineFunction2, 0x8E, FIELDS)  \
    X(Try, 0x8F, FIELDS)              \
    X(With, 0x94, FIELDS)             \
    X(Push, 0x96, FIELDS)             \
    X(Jump, 0x99, FIELDS)             \
    X(GetUrl2, 0x9A, FIELDS)          \
    X(DefineFunction, 0x9B, FIELDS)   \
    X(If, 0x9D, FIELDS)               \
    X(Call, 0x9E, NONE)               \
    X(GotoFrame2, 0x9F, FIELDS)

namespace vindle::swf::avm1 {

// The value is the opcode byte.
enum class OpCode : uint8_t {
#define VINDLE_AVM1_ENUMERATOR(name, byte, operands) name = byte,
    VINDLE_AVM1_ACTIONS(VINDLE_AVM1_ENUMERATOR)
#undef VINDLE_AVM1_ENUMERATOR
};

// The opcode of an assigned byte, or nothing.
std::optional<OpCode> opcode_from_u8(uint8_t byte);
// The name of an opcode ("Push").
std::string_view opcode_name(OpCode op);
// The display form of an opcode byte: its name, or "Unknown(<decimal byte>)".
std::string opcode_display(uint8_t byte);

}  // namespace vindle::swf::avm1
