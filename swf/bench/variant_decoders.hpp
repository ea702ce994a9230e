/*
 * Decodes one AVM1 action or one ABC instruction per call into a `std::variant` with a struct for
 * each kind. For AVM1, `read_action` takes the opcode and declared length, `read_body` picks the
 * field reader, which may grow the length by the code blocks it covers, and `read_action` then
 * puts the reader at the end of that length. For ABC, `read_op` switches on the opcode byte and
 * reads the operands in stream order. The only state between calls is the reader's position, so
 * each call must start on an instruction boundary. Code blocks are kept as spans, so the input
 * must outlive the decoded actions.
 */
#pragma once
// The AVM1 action and ABC op decoders as they were when both instruction sets
// were std::variant types (one struct per kind, visited), kept only so that the
// decode benchmarks can compare the tagged records with them in the same run.
// Not used anywhere else. This header costs a minute to compile.

#include <algorithm>
#include <cstring>
#include <expected>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "base/expected.hpp"
#include "swf/avm1/read.hpp"
#include "swf/avm2/read.hpp"

namespace vindle::swf::avm1::legacy {

// The opcodes whose action carries nothing (Call's body, if any, is skipped).
// clang-format off
#define VINDLE_LEGACY_AVM1_PLAIN_ACTIONS(X)                                                                         \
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
// clang-format on

// One struct per action, named as its opcode.
namespace actions {

// Declares an empty struct for an action without fields. `N` serves both as the struct's name and
// as the enumerator in `OpCode`, so a name in the list must exist in that enum. Two values of one
// such type always compare equal.
#define VINDLE_LEGACY_AVM1_DECLARE_PLAIN(N)               \
    struct N {                                            \
        static constexpr OpCode OPCODE = OpCode::N;       \
        friend constexpr bool operator==(N, N) = default; \
    };
// First of three uses of the list: here it declares the structs, later it names the variant's
// alternatives and the cases of `read_body`. A name added to the list thus reaches all three
// places.
VINDLE_LEGACY_AVM1_PLAIN_ACTIONS(VINDLE_LEGACY_AVM1_DECLARE_PLAIN)
#undef VINDLE_LEGACY_AVM1_DECLARE_PLAIN

struct GotoFrame {
    static constexpr OpCode OPCODE = OpCode::GotoFrame;
    // Frame number as stored in the stream, with no check against the movie's frame count.
    uint16_t frame = 0;
};
// Both strings come from the action body, `url` first. `read_get_url` fills the struct by
// position, and since the members share a type, swapping them would still compile and exchange
// their meaning.
struct GetUrl {
    static constexpr OpCode OPCODE = OpCode::GetUrl;
    SwfStr url;
    SwfStr target;
};
struct StoreRegister {
    static constexpr OpCode OPCODE = OpCode::StoreRegister;
    // Fits one byte in the stream, so registers 0 to 255 can be named.
    uint8_t register_index = 0;
};
struct ConstantPool {
    static constexpr OpCode OPCODE = OpCode::ConstantPool;
    // Can be shorter than the count declared in the stream, because `read_constant_pool` stops at
    // a string without an end. Check the size before indexing.
    std::vector<SwfStr> strings;
};
struct WaitForFrame {
    static constexpr OpCode OPCODE = OpCode::WaitForFrame;
    uint16_t frame = 0;
    // Counted in actions, not bytes, so skipping means decoding the actions one by one.
    uint8_t num_actions_to_skip = 0;
};
// The same bytes as `GotoLabel`, a single string; the separate type is what tells the two apart in
// the variant.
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
// A function header with its code. The stream declares a length for the header alone; the code
// follows it and is joined to the action by `read_define_function_2`.
struct DefineFunction2 {
    static constexpr OpCode OPCODE = OpCode::DefineFunction2;
    SwfStr name;
    uint8_t register_count = 0;
    // Each entry pairs a name with a register index, unlike `DefineFunction`, whose parameters are
    // names only.
    std::vector<FunctionParam> params;
    // Already masked with `FunctionFlags::ALL`, so bits outside that mask are lost.
    FunctionFlags flags;
    // A view of the code inside the input, still undecoded; decoding it takes a reader of its own
    // over this span.
    std::span<const uint8_t> actions;
};
// Three code blocks that follow one another in the stream. A default-constructed `Try`, with an
// empty body and neither handler, stands for an action too short for its fixed fields.
struct Try {
    static constexpr OpCode OPCODE = OpCode::Try;
    std::span<const uint8_t> try_body;
    // Present when the flag bit is set, whatever the block's size, so a catch block of zero bytes
    // differs from no catch at all. The variable is kept only along with its block.
    std::optional<std::pair<CatchVar, std::span<const uint8_t>>> catch_body;
    // Follows its own flag bit in the same way; an engaged optional may hold an empty span.
    std::optional<std::span<const uint8_t>> finally_body;
};
struct With {
    static constexpr OpCode OPCODE = OpCode::With;
    // The code that runs with the object in scope, as a view of the input like the function
    // bodies.
    std::span<const uint8_t> actions;
};
struct Push {
    static constexpr OpCode OPCODE = OpCode::Push;
    // One push action carries a whole list of values, in stream order, so the last entry ends up
    // on top of the stack.
    std::vector<Value> values;
};
struct Jump {
    static constexpr OpCode OPCODE = OpCode::Jump;
    // Signed byte distance, negative for a jump back. It is stored as read; nothing here checks
    // that the target lies inside the code.
    int16_t offset = 0;
};
struct GetUrl2 {
    static constexpr OpCode OPCODE = OpCode::GetUrl2;
    // Holds only the bits that `read_get_url_2` lets through.
    GetUrlFlags flags;
};
struct DefineFunction {
    static constexpr OpCode OPCODE = OpCode::DefineFunction;
    SwfStr name;
    // Names alone; this older form assigns no registers to its parameters.
    std::vector<SwfStr> params;
    std::span<const uint8_t> actions;
};
struct If {
    static constexpr OpCode OPCODE = OpCode::If;
    // Same encoding as the offset of `Jump`, but taken only when the popped condition is true.
    int16_t offset = 0;
};
struct GotoFrame2 {
    static constexpr OpCode OPCODE = OpCode::GotoFrame2;
    bool set_playing = false;
    // Stays 0 when the flags byte says that no offset follows.
    uint16_t scene_offset = 0;
};
// An unassigned opcode with the bytes of its declared body (empty below 0x80).
struct Unknown {
    // The raw byte, kept because no enumerator exists for it.
    uint8_t opcode = 0;
    std::span<const uint8_t> data;
};

}  // namespace actions

// Ends each name with a comma, so the list must be followed by at least one more alternative;
// `GotoFrame` takes that place.
#define VINDLE_LEGACY_AVM1_LIST_PLAIN(N) actions::N,
using Action =
    std::variant<VINDLE_LEGACY_AVM1_PLAIN_ACTIONS(VINDLE_LEGACY_AVM1_LIST_PLAIN) actions::GotoFrame,
                 actions::GetUrl, actions::StoreRegister, actions::ConstantPool, actions::WaitForFrame,
                 actions::SetTarget, actions::GotoLabel, actions::WaitForFrame2, actions::DefineFunction2,
                 actions::Try, actions::With, actions::Push, actions::Jump, actions::GetUrl2,
                 actions::DefineFunction, actions::If, actions::GotoFrame2, actions::Unknown>;
#undef VINDLE_LEGACY_AVM1_LIST_PLAIN

namespace {

// Every field reader gives nothing when the bytes run out; the action then fails.
template <typename T>
using Field = std::optional<T>;

// Unwraps an optional into a new local `var`, or returns nothing from the enclosing function. It
// expands to several statements and declares `var##_r` as well, so it needs a block of its own in
// a switch case and cannot be the sole statement of an unbraced `if` or loop.
#define VINDLE_LEGACY_TRY(var, expr)   \
    auto var##_r = (expr);             \
    if (!var##_r) return std::nullopt; \
    auto var = *var##_r

// Reads the two strings in order; if either is missing, the whole action fails and no half-filled
// `GetUrl` gets out.
Field<Action> read_get_url(Reader& r) {
    VINDLE_LEGACY_TRY(url, r.read_str());
    VINDLE_LEGACY_TRY(target, r.read_str());
    return actions::GetUrl{url, target};
}

// One flags byte. A send method of 3 has no meaning, so it is logged and replaced instead of
// failing the action.
Field<Action> read_get_url_2(Reader& r) {
    VINDLE_LEGACY_TRY(flags, r.read_u8());
    if ((flags & GetUrlFlags::METHOD_MASK) == 3) {
        read_log().warn("Invalid SendVarsMethod in GetUrl2, defaulting to None");
        // Clears the method bits and keeps the top two.
        flags &= 0xC0;
    } else {
        // Drops the four middle bits: 0x7E becomes 0x42.
        flags &= 0xC3;
    }
    return actions::GetUrl2{GetUrlFlags{flags}};
}

// Reads the one string of GotoLabel or SetTarget.
Field<SwfStr> read_goto_label(Reader& r) {
    // Returns the bare string, since the two callers wrap it in different types.
    VINDLE_LEGACY_TRY(s, r.read_str());
    return s;
}

// Bit 0x01 says whether to play on, bit 0x02 whether two more bytes follow. The bytes 03 05 00
// give playing with offset 5; the single byte 01 gives playing with offset 0.
Field<Action> read_goto_frame_2(Reader& r) {
    VINDLE_LEGACY_TRY(flags, r.read_u8());
    uint16_t scene_offset = 0;
    if (flags & 0x02) {
        // Read only when announced; reading it regardless would take two bytes of the next action.
        VINDLE_LEGACY_TRY(off, r.read_u16());
        scene_offset = off;
    }
    return actions::GotoFrame2{(flags & 0x01) != 0, scene_offset};
}

Field<Action> read_constant_pool(Reader& r) {
    // A missing count fails the action, whereas a missing string further down only shortens the
    // pool.
    VINDLE_LEGACY_TRY(count, r.read_u16());
    actions::ConstantPool pool;
    // Each string takes at least its NUL, so the input bounds the list.
    pool.strings.reserve(std::min<size_t>(count, r.remaining()));
    // A string without a NUL after it ends the list short without failing.
    for (uint16_t i = 0; i < count; ++i) {
        // With a count of 3 and two complete strings, the pool holds two entries and the action
        // succeeds. `read_action` afterwards settles the reader's position from the declared
        // length.
        auto s = r.read_str();
        if (!s) break;
        pool.strings.push_back(*s);
    }
    return pool;
}

// A 16-bit frame, then an 8-bit skip count: three bytes in all.
Field<Action> read_wait_for_frame(Reader& r) {
    VINDLE_LEGACY_TRY(frame, r.read_u16());
    VINDLE_LEGACY_TRY(skip, r.read_u8());
    return actions::WaitForFrame{frame, skip};
}

// `length` comes in as the size of the header and goes out with the size of the code added,
// because the declared length leaves the code out. Without that, `read_action` would move the
// reader back to the start of the function's code and decode it as actions of the outer block.
Field<Action> read_define_function(Reader& r, size_t& length) {
    VINDLE_LEGACY_TRY(name, r.read_str());
    VINDLE_LEGACY_TRY(count, r.read_u16());
    actions::DefineFunction f;
    f.name = name;
    // The count comes from the input and can reach 65535; each name needs at least one byte, so
    // the bytes left cap the reservation.
    f.params.reserve(std::min<size_t>(count, r.remaining()));
    for (uint16_t i = 0; i < count; ++i) {
        // A parameter that cannot be read fails the whole function, unlike a string of the
        // constant pool. The code size comes after the names and could not be found without them.
        VINDLE_LEGACY_TRY(p, r.read_str());
        f.params.push_back(p);
    }
    VINDLE_LEGACY_TRY(code_size, r.read_u16());
    // Added before the block is read: if the block is cut short, `length` then exceeds what is
    // left and `read_action` moves the reader to the end of the input.
    length += code_size;
    VINDLE_LEGACY_TRY(body, r.read_slice(code_size));
    f.actions = body;
    return f;
}

// The header order is name, parameter count, register count, flags, parameters, code size. The
// parameter count comes well before the parameters themselves, so the fixed fields in between must
// be read first.
Field<Action> read_define_function_2(Reader& r, size_t& length) {
    VINDLE_LEGACY_TRY(name, r.read_str());
    VINDLE_LEGACY_TRY(count, r.read_u16());
    VINDLE_LEGACY_TRY(register_count, r.read_u8());
    VINDLE_LEGACY_TRY(flags, r.read_u16());
    actions::DefineFunction2 f;
    f.name = name;
    f.register_count = register_count;
    // Bits outside the defined set are dropped here, so later code sees none of them.
    f.flags = FunctionFlags{static_cast<uint16_t>(flags & FunctionFlags::ALL)};
    // Each parameter takes at least two bytes (register and NUL).
    f.params.reserve(std::min<size_t>(count, r.remaining() / 2));
    for (uint16_t i = 0; i < count; ++i) {
        VINDLE_LEGACY_TRY(reg, r.read_u8());
        VINDLE_LEGACY_TRY(pname, r.read_str());
        // The stream has the register before the name, the struct has them the other way round.
        f.params.push_back(FunctionParam{pname, reg});
    }
    VINDLE_LEGACY_TRY(code_size, r.read_u16());
    // A 14-byte header with 9 bytes of code makes the length 23, which is what the reader has
    // consumed once the slice below is taken.
    length += code_size;
    VINDLE_LEGACY_TRY(body, r.read_slice(code_size));
    f.actions = body;
    return f;
}

// The fixed part is one flags byte and three 16-bit sizes, 7 bytes in all, which is the limit
// tested first. The catch variable follows, then the three blocks.
Field<Action> read_try(Reader& r, size_t& length) {
    // Too short for its fixed fields: an empty Try (the length check then skips the bytes).
    if (length < 7) return actions::Try{};
    VINDLE_LEGACY_TRY(flags, r.read_u8());
    VINDLE_LEGACY_TRY(try_size, r.read_u16());
    VINDLE_LEGACY_TRY(catch_size, r.read_u16());
    VINDLE_LEGACY_TRY(finally_size, r.read_u16());
    // The declared length ends before the blocks, so all three sizes are added. Sizes of 10, 20
    // and 0 add 30 bytes.
    length += size_t{try_size} + catch_size + finally_size;
    CatchVar var;
    // Bit 0x04 selects a one-byte register, otherwise a string names the variable. One of them is
    // read even when no catch block is flagged, because the blocks start only after it.
    if (flags & 0x04) {
        VINDLE_LEGACY_TRY(reg, r.read_u8());
        var = catch_var::Register{reg};
    } else {
        VINDLE_LEGACY_TRY(name, r.read_str());
        var = catch_var::Var{name};
    }
    // The blocks lie back to back in the order try, catch, finally. Each is read by its size
    // whether flagged or not, so that the next one starts at the right byte.
    VINDLE_LEGACY_TRY(try_body, r.read_slice(try_size));
    VINDLE_LEGACY_TRY(catch_body, r.read_slice(catch_size));
    VINDLE_LEGACY_TRY(finally_body, r.read_slice(finally_size));
    actions::Try t;
    t.try_body = try_body;
    // The flags decide whether a handler exists; the bytes of an unflagged block have been stepped
    // over and are not kept.
    if (flags & 0x01) t.catch_body.emplace(std::move(var), catch_body);
    if (flags & 0x02) t.finally_body = finally_body;
    return t;
}

// The body holds only a 16-bit size, and the block comes after it, so the length grows from 2 to 2
// plus that size.
Field<Action> read_with(Reader& r, size_t& length) {
    VINDLE_LEGACY_TRY(code_size, r.read_u16());
    length += code_size;
    VINDLE_LEGACY_TRY(block, r.read_slice(code_size));
    return actions::With{block};
}

// Reads the payload that belongs to a type byte the caller has already taken. The types differ in
// payload size, so a wrong case here would shift every later value of the same push.
Field<Value> read_push_value(Reader& r, uint8_t type) {
    switch (type) {
        case 0: {
            VINDLE_LEGACY_TRY(s, r.read_str());
            return values::Str{s};
        }
        case 1: {
            VINDLE_LEGACY_TRY(f, r.read_f32());
            return values::Float{f};
        }
        // This type and the next have no payload; the type byte is the whole value.
        case 2: return values::Null{};
        case 3: return values::Undefined{};
        case 4: {
            VINDLE_LEGACY_TRY(reg, r.read_u8());
            return values::Register{reg};
        }
        case 5: {
            VINDLE_LEGACY_TRY(b, r.read_u8());
            // Any nonzero byte counts as true.
            return values::Bool{b != 0};
        }
        case 6: {
            // Two little-endian words, the high word first.
            VINDLE_LEGACY_TRY(hi, r.read_u32());
            VINDLE_LEGACY_TRY(lo, r.read_u32());
            // A high word of 0x40040000 and a low word of 0 combine to 0x4004000000000000, the
            // double 2.5.
            uint64_t bits = (uint64_t{hi} << 32) | lo;
            double d;
            // Copies the bit pattern; a cast from integer to double would convert the number
            // instead.
            std::memcpy(&d, &bits, sizeof d);
            return values::Double{d};
        }
        case 7: {
            VINDLE_LEGACY_TRY(i, r.read_i32());
            return values::Int{i};
        }
        // Types 8 and 9 give the same kind of value and differ only in the width of the index, so
        // the variant does not tell which was used. The index is not looked up here, as the pool
        // in force is known only at run time.
        case 8: {
            VINDLE_LEGACY_TRY(i, r.read_u8());
            return values::ConstantPool{i};
        }
        case 9: {
            VINDLE_LEGACY_TRY(i, r.read_u16());
            return values::ConstantPool{i};
        }
        // `read_push` filters out types above 9 before calling, so this covers other callers.
        default: return std::nullopt;
    }
}

// Reads values until the declared length is used up; the stream has no count of them. `length` is
// passed by value, as a push covers no code block after its body.
Field<Action> read_push(Reader& r, size_t length) {
    actions::Push p;
    // Needed because the loop below reads a type byte before its first test; an empty push would
    // otherwise take a byte of the next action.
    if (length == 0) return p;
    // The consumed size is measured as the drop in `remaining()` from here.
    const size_t start = r.remaining();
    // Every value takes at least its type byte.
    p.values.reserve(std::min(length, start));
    do {
        VINDLE_LEGACY_TRY(type, r.read_u8());
        if (type > 9) {
            read_log().warn("Invalid value type in ActionPush: {}", type);
            // In a do-while, `continue` goes to the condition, so the length is still tested. Only
            // the type byte has been consumed; the next byte is then tried as a type.
            continue;
        }
        // The length is tested between values, not inside one. With a declared length of 3, an
        // integer still reads its 1 + 4 bytes, the loop ends, and `read_action` puts the reader
        // back to byte 3.
        VINDLE_LEGACY_TRY(v, read_push_value(r, type));
        p.values.push_back(v);
    } while (start - r.remaining() < length);
    return p;
}

#undef VINDLE_LEGACY_TRY

// Decodes the fields of an assigned opcode; nothing when the bytes ran out.
Field<Action> read_body(OpCode op, Reader& r, size_t& length) {
    // There is no default case, so a compiler that warns about unhandled enumerators points out an
    // opcode added to the enum but not here.
    switch (op) {
// Returns without touching the reader. If such an action does have a body, as `Call` may,
// `read_action` steps over it.
#define VINDLE_LEGACY_AVM1_PLAIN_CASE(N) \
    case OpCode::N: return actions::N{};
        VINDLE_LEGACY_AVM1_PLAIN_ACTIONS(VINDLE_LEGACY_AVM1_PLAIN_CASE)
#undef VINDLE_LEGACY_AVM1_PLAIN_CASE
        case OpCode::GotoFrame: {
            // The simple one-field actions are read in place; an empty optional means the bytes
            // ran out.
            auto f = r.read_u16();
            if (!f) return std::nullopt;
            return actions::GotoFrame{*f};
        }
        case OpCode::GetUrl: return read_get_url(r);
        case OpCode::StoreRegister: {
            auto reg = r.read_u8();
            if (!reg) return std::nullopt;
            return actions::StoreRegister{*reg};
        }
        case OpCode::ConstantPool: return read_constant_pool(r);
        case OpCode::WaitForFrame: return read_wait_for_frame(r);
        case OpCode::SetTarget: {
            // Shares the string reader with `GotoLabel` and then wraps the result in its own type.
            auto s = read_goto_label(r);
            if (!s) return std::nullopt;
            return actions::SetTarget{*s};
        }
        case OpCode::GotoLabel: {
            auto s = read_goto_label(r);
            if (!s) return std::nullopt;
            return actions::GotoLabel{*s};
        }
        case OpCode::WaitForFrame2: {
            auto skip = r.read_u8();
            if (!skip) return std::nullopt;
            return actions::WaitForFrame2{*skip};
        }
        // This reader and those of Try, With and DefineFunction take `length` by reference and
        // enlarge it by the code they cover.
        case OpCode::DefineFunction2: return read_define_function_2(r, length);
        case OpCode::Try: return read_try(r, length);
        case OpCode::With: return read_with(r, length);
        case OpCode::Push: return read_push(r, length);
        case OpCode::Jump: {
            // Read as signed, so that the bytes FB FF mean -5 and not 65531.
            auto off = r.read_i16();
            if (!off) return std::nullopt;
            return actions::Jump{*off};
        }
        case OpCode::GetUrl2: return read_get_url_2(r);
        case OpCode::DefineFunction: return read_define_function(r, length);
        case OpCode::If: {
            auto off = r.read_i16();
            if (!off) return std::nullopt;
            return actions::If{*off};
        }
        case OpCode::GotoFrame2: return read_goto_frame_2(r);
    }
    return std::nullopt;  // not reached: every assigned opcode has a case
}

}  // namespace

// Decodes the action at the reader and leaves the reader at the start of the next one. Once the
// opcode and length have been read, that holds for a failed action too, so a caller can choose to
// carry on after an error.
inline std::expected<Action, Avm1ParseError> read_action(Reader& reader) {
    auto opcode = reader.read_u8();
    // No opcode could be read, so the error carries 0. Callers test for an empty reader first to
    // tell a normal end from this.
    if (!opcode) return std::unexpected(Avm1ParseError{0, {}});
    const uint8_t op = *opcode;
    // Stays 0 for opcodes below 0x80, which have no length field: 0x17 is a complete action of one
    // byte, while 0x96 is followed by two length bytes.
    size_t length = 0;
    if (op >= 0x80) {
        auto len = reader.read_u16();
        if (!len) return std::unexpected(Avm1ParseError{0, {}});
        length = *len;
    }
    // Taken after the header, so the sizes compared below cover the body alone. The span also
    // remembers where the body starts, which the repositioning needs.
    const std::span<const uint8_t> body = reader.get_ref();
    const size_t available = body.size();

    std::optional<Action> action;
    // Empty for a byte with no enumerator; such an action is kept as `Unknown` when its body is
    // complete.
    if (auto known = opcode_from_u8(op)) {
        // `length` may come back larger than it went in, and the check below has to use the new
        // value.
        action = read_body(*known, reader, length);
    } else if (length <= available) {
        // The test just above guarantees that the slice is there, so it can be dereferenced at
        // once. With too few bytes left, `action` stays empty and the call ends in an error.
        action = actions::Unknown{op, *reader.read_slice(length)};
    }

    // Re-synchronise on the declared length (as grown by the code blocks it covers).
    if (available - reader.remaining() != length) {
        // Counts from the start of the body, so it corrects both ways: forward when fields used
        // less than declared, back when they used more. With 5 bytes declared and 3 consumed, the
        // reader moves on by 2. The `min` keeps the offset inside the input when the length runs
        // past its end.
        reader.get_mut() = body.subspan(std::min(length, available));
        read_log().warn("Length mismatch in AVM1 action: {}", opcode_display(op));
    }
    // Comes after the repositioning on purpose; returning earlier would leave the reader in the
    // middle of the action.
    if (!action) return std::unexpected(Avm1ParseError{op, {}});
    // Moves the action out of the optional, so that its vectors are not copied.
    return std::move(*action);
}

}  // namespace vindle::swf::avm1::legacy

namespace vindle::swf::avm2::legacy {

// The operands of lookupswitch, held in their own allocation by the op.
struct LookupSwitch {
    // Taken when the switch value matches no case. It precedes the case list in the stream.
    int32_t default_offset = 0;
    std::vector<int32_t> case_offsets;  // case_count + 1 entries
    friend bool operator==(const LookupSwitch&, const LookupSwitch&) = default;
};

namespace ops {
// Each op carries its (long-form) opcode byte and mnemonic.
struct Bkpt {
    // The opcode and mnemonic are static members in every op struct, so they belong to the type
    // and take no room in a decoded op. An op without operands is an empty struct.
    static constexpr uint8_t OPCODE = 0x01;
    static constexpr std::string_view MNEMONIC = "bkpt";
    // The defaulted comparison covers the operand fields only; for an op without operands it is
    // always true. Ops of different kinds are told apart by the variant's own index.
    friend bool operator==(const Bkpt&, const Bkpt&) = default;
};
struct Nop {
    static constexpr uint8_t OPCODE = 0x02;
    static constexpr std::string_view MNEMONIC = "nop";
    friend bool operator==(const Nop&, const Nop&) = default;
};
struct Throw {
    static constexpr uint8_t OPCODE = 0x03;
    static constexpr std::string_view MNEMONIC = "throw";
    friend bool operator==(const Throw&, const Throw&) = default;
};
struct GetSuper {
    static constexpr uint8_t OPCODE = 0x04;
    static constexpr std::string_view MNEMONIC = "getsuper";
    // The type parameter records which table the number points into, so a multiname index cannot
    // be passed for a string index by mistake. The op stores the number alone; nothing here checks
    // that the entry exists.
    Index<Multiname> index;
    friend bool operator==(const GetSuper&, const GetSuper&) = default;
};
struct SetSuper {
    static constexpr uint8_t OPCODE = 0x05;
    static constexpr std::string_view MNEMONIC = "setsuper";
    Index<Multiname> index;
    friend bool operator==(const SetSuper&, const SetSuper&) = default;
};
struct Dxns {
    static constexpr uint8_t OPCODE = 0x06;
    static constexpr std::string_view MNEMONIC = "dxns";
    // Points into the string pool; `DxnsLate` takes the string from the operand stack and so has
    // no field.
    Index<std::string> index;
    friend bool operator==(const Dxns&, const Dxns&) = default;
};
struct DxnsLate {
    static constexpr uint8_t OPCODE = 0x07;
    static constexpr std::string_view MNEMONIC = "dxnslate";
    friend bool operator==(const DxnsLate&, const DxnsLate&) = default;
};
struct Kill {
    static constexpr uint8_t OPCODE = 0x08;
    static constexpr std::string_view MNEMONIC = "kill";
    // The register to clear, as a plain number: registers belong to the method's frame and not to
    // a table of the file.
    uint32_t index = 0;
    friend bool operator==(const Kill&, const Kill&) = default;
};
// Does nothing when run; it marks a place that a backward branch may target.
struct Label {
    static constexpr uint8_t OPCODE = 0x09;
    static constexpr std::string_view MNEMONIC = "label";
    friend bool operator==(const Label&, const Label&) = default;
};
// The negated comparisons are needed beside `IfGe` and its like because of NaN: "not less than"
// holds when an operand is NaN, while "greater or equal" does not. Replacing one by the other
// would change which way such a branch goes.
struct IfNLt {
    static constexpr uint8_t OPCODE = 0x0C;
    static constexpr std::string_view MNEMONIC = "ifnlt";
    // Signed 24-bit distance in bytes, counted from the instruction after the branch. All the
    // branch ops keep it as read, so turning it into a target needs the position that follows the
    // op.
    int32_t offset = 0;
    friend bool operator==(const IfNLt&, const IfNLt&) = default;
};
struct IfNLe {
    static constexpr uint8_t OPCODE = 0x0D;
    static constexpr std::string_view MNEMONIC = "ifnle";
    int32_t offset = 0;
    friend bool operator==(const IfNLe&, const IfNLe&) = default;
};
struct IfNGt {
    static constexpr uint8_t OPCODE = 0x0E;
    static constexpr std::string_view MNEMONIC = "ifngt";
    int32_t offset = 0;
    friend bool operator==(const IfNGt&, const IfNGt&) = default;
};
struct IfNGe {
    static constexpr uint8_t OPCODE = 0x0F;
    static constexpr std::string_view MNEMONIC = "ifnge";
    int32_t offset = 0;
    friend bool operator==(const IfNGe&, const IfNGe&) = default;
};
// The unconditional branch; it pops nothing, while the `If` ops pop one or two operands.
struct Jump {
    static constexpr uint8_t OPCODE = 0x10;
    static constexpr std::string_view MNEMONIC = "jump";
    int32_t offset = 0;
    friend bool operator==(const Jump&, const Jump&) = default;
};
struct IfTrue {
    static constexpr uint8_t OPCODE = 0x11;
    static constexpr std::string_view MNEMONIC = "iftrue";
    int32_t offset = 0;
    friend bool operator==(const IfTrue&, const IfTrue&) = default;
};
struct IfFalse {
    static constexpr uint8_t OPCODE = 0x12;
    static constexpr std::string_view MNEMONIC = "iffalse";
    int32_t offset = 0;
    friend bool operator==(const IfFalse&, const IfFalse&) = default;
};
struct IfEq {
    static constexpr uint8_t OPCODE = 0x13;
    static constexpr std::string_view MNEMONIC = "ifeq";
    int32_t offset = 0;
    friend bool operator==(const IfEq&, const IfEq&) = default;
};
struct IfNe {
    static constexpr uint8_t OPCODE = 0x14;
    static constexpr std::string_view MNEMONIC = "ifne";
    int32_t offset = 0;
    friend bool operator==(const IfNe&, const IfNe&) = default;
};
struct IfLt {
    static constexpr uint8_t OPCODE = 0x15;
    static constexpr std::string_view MNEMONIC = "iflt";
    int32_t offset = 0;
    friend bool operator==(const IfLt&, const IfLt&) = default;
};
struct IfLe {
    static constexpr uint8_t OPCODE = 0x16;
    static constexpr std::string_view MNEMONIC = "ifle";
    int32_t offset = 0;
    friend bool operator==(const IfLe&, const IfLe&) = default;
};
struct IfGt {
    static constexpr uint8_t OPCODE = 0x17;
    static constexpr std::string_view MNEMONIC = "ifgt";
    int32_t offset = 0;
    friend bool operator==(const IfGt&, const IfGt&) = default;
};
struct IfGe {
    static constexpr uint8_t OPCODE = 0x18;
    static constexpr std::string_view MNEMONIC = "ifge";
    int32_t offset = 0;
    friend bool operator==(const IfGe&, const IfGe&) = default;
};
// Compares without converting types, as `===` does, where `IfEq` converts as `==` does.
struct IfStrictEq {
    static constexpr uint8_t OPCODE = 0x19;
    static constexpr std::string_view MNEMONIC = "ifstricteq";
    int32_t offset = 0;
    friend bool operator==(const IfStrictEq&, const IfStrictEq&) = default;
};
struct IfStrictNe {
    static constexpr uint8_t OPCODE = 0x1A;
    static constexpr std::string_view MNEMONIC = "ifstrictne";
    int32_t offset = 0;
    friend bool operator==(const IfStrictNe&, const IfStrictNe&) = default;
};
struct LookupSwitch {
    static constexpr uint8_t OPCODE = 0x1B;
    static constexpr std::string_view MNEMONIC = "lookupswitch";
    // Held in a `Box` because a variant is as large as its largest alternative, and a vector
    // stored in place would enlarge every op. The `legacy::` is needed: inside this struct the
    // plain name means the op itself.
    Box<legacy::LookupSwitch> lookupswitch;
    friend bool operator==(const LookupSwitch&, const LookupSwitch&) = default;
};
// Pushes an object on the scope stack as `PushScope` does, but for a `with` block, where names are
// also looked up among its dynamic properties.
struct PushWith {
    static constexpr uint8_t OPCODE = 0x1C;
    static constexpr std::string_view MNEMONIC = "pushwith";
    friend bool operator==(const PushWith&, const PushWith&) = default;
};
struct PopScope {
    static constexpr uint8_t OPCODE = 0x1D;
    static constexpr std::string_view MNEMONIC = "popscope";
    friend bool operator==(const PopScope&, const PopScope&) = default;
};
// Works with `HasNext` or `HasNext2` in a for-in loop: those advance the index, this fetches the
// name at it, and `NextValue` fetches the value.
struct NextName {
    static constexpr uint8_t OPCODE = 0x1E;
    static constexpr std::string_view MNEMONIC = "nextname";
    friend bool operator==(const NextName&, const NextName&) = default;
};
struct HasNext {
    static constexpr uint8_t OPCODE = 0x1F;
    static constexpr std::string_view MNEMONIC = "hasnext";
    friend bool operator==(const HasNext&, const HasNext&) = default;
};
struct PushNull {
    static constexpr uint8_t OPCODE = 0x20;
    static constexpr std::string_view MNEMONIC = "pushnull";
    friend bool operator==(const PushNull&, const PushNull&) = default;
};
struct PushUndefined {
    static constexpr uint8_t OPCODE = 0x21;
    static constexpr std::string_view MNEMONIC = "pushundefined";
    friend bool operator==(const PushUndefined&, const PushUndefined&) = default;
};
struct NextValue {
    static constexpr uint8_t OPCODE = 0x23;
    static constexpr std::string_view MNEMONIC = "nextvalue";
    friend bool operator==(const NextValue&, const NextValue&) = default;
};
struct PushByte {
    static constexpr uint8_t OPCODE = 0x24;
    static constexpr std::string_view MNEMONIC = "pushbyte";
    // The byte as it stands in the stream, with no sign applied: 0xFF is 255 here, and a consumer
    // that wants -1 has to convert it.
    uint8_t value = 0;
    friend bool operator==(const PushByte&, const PushByte&) = default;
};
struct PushShort {
    static constexpr uint8_t OPCODE = 0x25;
    static constexpr std::string_view MNEMONIC = "pushshort";
    // The low 16 bits of a variable-length integer. A -1 written sign-extended as 0xFFFFFFFF is
    // kept as 0xFFFF, so the sign has to be restored on use.
    uint16_t value = 0;
    friend bool operator==(const PushShort&, const PushShort&) = default;
};
struct PushTrue {
    static constexpr uint8_t OPCODE = 0x26;
    static constexpr std::string_view MNEMONIC = "pushtrue";
    friend bool operator==(const PushTrue&, const PushTrue&) = default;
};
struct PushFalse {
    static constexpr uint8_t OPCODE = 0x27;
    static constexpr std::string_view MNEMONIC = "pushfalse";
    friend bool operator==(const PushFalse&, const PushFalse&) = default;
};
struct PushNaN {
    static constexpr uint8_t OPCODE = 0x28;
    static constexpr std::string_view MNEMONIC = "pushnan";
    friend bool operator==(const PushNaN&, const PushNaN&) = default;
};
struct Pop {
    static constexpr uint8_t OPCODE = 0x29;
    static constexpr std::string_view MNEMONIC = "pop";
    friend bool operator==(const Pop&, const Pop&) = default;
};
struct Dup {
    static constexpr uint8_t OPCODE = 0x2A;
    static constexpr std::string_view MNEMONIC = "dup";
    friend bool operator==(const Dup&, const Dup&) = default;
};
struct Swap {
    static constexpr uint8_t OPCODE = 0x2B;
    static constexpr std::string_view MNEMONIC = "swap";
    friend bool operator==(const Swap&, const Swap&) = default;
};
struct PushString {
    static constexpr uint8_t OPCODE = 0x2C;
    static constexpr std::string_view MNEMONIC = "pushstring";
    Index<std::string> index;
    friend bool operator==(const PushString&, const PushString&) = default;
};
struct PushInt {
    static constexpr uint8_t OPCODE = 0x2D;
    static constexpr std::string_view MNEMONIC = "pushint";
    // Points into the pool of signed integers, while `PushByte` and `PushShort` carry their value
    // in the code. `PushUint` and `PushDouble` have pools of their own.
    Index<int32_t> index;
    friend bool operator==(const PushInt&, const PushInt&) = default;
};
struct PushUint {
    static constexpr uint8_t OPCODE = 0x2E;
    static constexpr std::string_view MNEMONIC = "pushuint";
    Index<uint32_t> index;
    friend bool operator==(const PushUint&, const PushUint&) = default;
};
struct PushDouble {
    static constexpr uint8_t OPCODE = 0x2F;
    static constexpr std::string_view MNEMONIC = "pushdouble";
    Index<double> index;
    friend bool operator==(const PushDouble&, const PushDouble&) = default;
};
struct PushScope {
    static constexpr uint8_t OPCODE = 0x30;
    static constexpr std::string_view MNEMONIC = "pushscope";
    friend bool operator==(const PushScope&, const PushScope&) = default;
};
struct PushNamespace {
    static constexpr uint8_t OPCODE = 0x31;
    static constexpr std::string_view MNEMONIC = "pushnamespace";
    // Points into the namespace pool, which is separate from the multinames that refer to it.
    Index<Namespace> index;
    friend bool operator==(const PushNamespace&, const PushNamespace&) = default;
};
// Keeps the loop's state in two local registers, which the instruction updates, where `HasNext`
// takes both from the operand stack. The fields share a type, so the order in which `read_op`
// fills them matters.
struct HasNext2 {
    static constexpr uint8_t OPCODE = 0x32;
    static constexpr std::string_view MNEMONIC = "hasnext2";
    uint32_t object_register = 0;
    uint32_t index_register = 0;
    friend bool operator==(const HasNext2&, const HasNext2&) = default;
};
// The first of the memory ops. They load from the application domain's shared byte memory; the
// address comes from the operand stack, so none of them has a field.
struct Li8 {
    static constexpr uint8_t OPCODE = 0x35;
    static constexpr std::string_view MNEMONIC = "li8";
    friend bool operator==(const Li8&, const Li8&) = default;
};
struct Li16 {
    static constexpr uint8_t OPCODE = 0x36;
    static constexpr std::string_view MNEMONIC = "li16";
    friend bool operator==(const Li16&, const Li16&) = default;
};
struct Li32 {
    static constexpr uint8_t OPCODE = 0x37;
    static constexpr std::string_view MNEMONIC = "li32";
    friend bool operator==(const Li32&, const Li32&) = default;
};
struct Lf32 {
    static constexpr uint8_t OPCODE = 0x38;
    static constexpr std::string_view MNEMONIC = "lf32";
    friend bool operator==(const Lf32&, const Lf32&) = default;
};
struct Lf64 {
    static constexpr uint8_t OPCODE = 0x39;
    static constexpr std::string_view MNEMONIC = "lf64";
    friend bool operator==(const Lf64&, const Lf64&) = default;
};
// The storing half of the memory ops; both value and address come from the operand stack.
struct Si8 {
    static constexpr uint8_t OPCODE = 0x3A;
    static constexpr std::string_view MNEMONIC = "si8";
    friend bool operator==(const Si8&, const Si8&) = default;
};
struct Si16 {
    static constexpr uint8_t OPCODE = 0x3B;
    static constexpr std::string_view MNEMONIC = "si16";
    friend bool operator==(const Si16&, const Si16&) = default;
};
struct Si32 {
    static constexpr uint8_t OPCODE = 0x3C;
    static constexpr std::string_view MNEMONIC = "si32";
    friend bool operator==(const Si32&, const Si32&) = default;
};
struct Sf32 {
    static constexpr uint8_t OPCODE = 0x3D;
    static constexpr std::string_view MNEMONIC = "sf32";
    friend bool operator==(const Sf32&, const Sf32&) = default;
};
struct Sf64 {
    static constexpr uint8_t OPCODE = 0x3E;
    static constexpr std::string_view MNEMONIC = "sf64";
    friend bool operator==(const Sf64&, const Sf64&) = default;
};
struct NewFunction {
    static constexpr uint8_t OPCODE = 0x40;
    static constexpr std::string_view MNEMONIC = "newfunction";
    // Points into the file's method table; the closure also captures the scope in force when the
    // op runs.
    Index<Method> index;
    friend bool operator==(const NewFunction&, const NewFunction&) = default;
};
struct Call {
    static constexpr uint8_t OPCODE = 0x41;
    static constexpr std::string_view MNEMONIC = "call";
    // How many arguments lie on the operand stack. The function and the receiver lie below them,
    // so the op needs no name.
    uint32_t num_args = 0;
    friend bool operator==(const Call&, const Call&) = default;
};
struct Construct {
    static constexpr uint8_t OPCODE = 0x42;
    static constexpr std::string_view MNEMONIC = "construct";
    uint32_t num_args = 0;
    friend bool operator==(const Construct&, const Construct&) = default;
};
struct CallMethod {
    static constexpr uint8_t OPCODE = 0x43;
    static constexpr std::string_view MNEMONIC = "callmethod";
    // A plain number and not an `Index<Method>`: it selects a method of the receiver by its
    // dispatch id, not an entry of the file's method table.
    uint32_t index = 0;
    uint32_t num_args = 0;
    friend bool operator==(const CallMethod&, const CallMethod&) = default;
};
struct CallStatic {
    static constexpr uint8_t OPCODE = 0x44;
    static constexpr std::string_view MNEMONIC = "callstatic";
    // Here the number does point into the file's method table, so the called method does not
    // depend on the receiver.
    Index<Method> index;
    uint32_t num_args = 0;
    friend bool operator==(const CallStatic&, const CallStatic&) = default;
};
struct CallSuper {
    static constexpr uint8_t OPCODE = 0x45;
    static constexpr std::string_view MNEMONIC = "callsuper";
    // A name looked up from the base class. If the multiname has run-time parts, they are taken
    // from the stack as well, so `num_args` alone does not give the number of values popped.
    Index<Multiname> index;
    uint32_t num_args = 0;
    friend bool operator==(const CallSuper&, const CallSuper&) = default;
};
struct CallProperty {
    static constexpr uint8_t OPCODE = 0x46;
    static constexpr std::string_view MNEMONIC = "callproperty";
    Index<Multiname> index;
    uint32_t num_args = 0;
    friend bool operator==(const CallProperty&, const CallProperty&) = default;
};
struct ReturnVoid {
    static constexpr uint8_t OPCODE = 0x47;
    static constexpr std::string_view MNEMONIC = "returnvoid";
    friend bool operator==(const ReturnVoid&, const ReturnVoid&) = default;
};
struct ReturnValue {
    static constexpr uint8_t OPCODE = 0x48;
    static constexpr std::string_view MNEMONIC = "returnvalue";
    friend bool operator==(const ReturnValue&, const ReturnValue&) = default;
};
// Runs the base class constructor on an object that already exists, which is why there is no name
// and no result.
struct ConstructSuper {
    static constexpr uint8_t OPCODE = 0x49;
    static constexpr std::string_view MNEMONIC = "constructsuper";
    uint32_t num_args = 0;
    friend bool operator==(const ConstructSuper&, const ConstructSuper&) = default;
};
struct ConstructProp {
    static constexpr uint8_t OPCODE = 0x4A;
    static constexpr std::string_view MNEMONIC = "constructprop";
    Index<Multiname> index;
    uint32_t num_args = 0;
    friend bool operator==(const ConstructProp&, const ConstructProp&) = default;
};
// Like `CallProperty`, but the called function gets null as `this` instead of the object it was
// found on.
struct CallPropLex {
    static constexpr uint8_t OPCODE = 0x4C;
    static constexpr std::string_view MNEMONIC = "callproplex";
    Index<Multiname> index;
    uint32_t num_args = 0;
    friend bool operator==(const CallPropLex&, const CallPropLex&) = default;
};
// Together with `CallPropVoid` the form that drops the result, so nothing is pushed; the operands
// are the same as in the forms that return a value.
struct CallSuperVoid {
    static constexpr uint8_t OPCODE = 0x4E;
    static constexpr std::string_view MNEMONIC = "callsupervoid";
    Index<Multiname> index;
    uint32_t num_args = 0;
    friend bool operator==(const CallSuperVoid&, const CallSuperVoid&) = default;
};
struct CallPropVoid {
    static constexpr uint8_t OPCODE = 0x4F;
    static constexpr std::string_view MNEMONIC = "callpropvoid";
    Index<Multiname> index;
    uint32_t num_args = 0;
    friend bool operator==(const CallPropVoid&, const CallPropVoid&) = default;
};
// Widens the lowest bit to a full integer, so 1 becomes -1; `Sxi8` and `Sxi16` do the same for 8
// and 16 bits.
struct Sxi1 {
    static constexpr uint8_t OPCODE = 0x50;
    static constexpr std::string_view MNEMONIC = "sxi1";
    friend bool operator==(const Sxi1&, const Sxi1&) = default;
};
struct Sxi8 {
    static constexpr uint8_t OPCODE = 0x51;
    static constexpr std::string_view MNEMONIC = "sxi8";
    friend bool operator==(const Sxi8&, const Sxi8&) = default;
};
struct Sxi16 {
    static constexpr uint8_t OPCODE = 0x52;
    static constexpr std::string_view MNEMONIC = "sxi16";
    friend bool operator==(const Sxi16&, const Sxi16&) = default;
};
struct ApplyType {
    static constexpr uint8_t OPCODE = 0x53;
    static constexpr std::string_view MNEMONIC = "applytype";
    // The number of type arguments on the stack, as for the element type of a `Vector`.
    uint32_t num_args = 0;
    friend bool operator==(const ApplyType&, const ApplyType&) = default;
};
struct NewObject {
    static constexpr uint8_t OPCODE = 0x55;
    static constexpr std::string_view MNEMONIC = "newobject";
    // Counts name and value pairs, not stack entries: 2 takes four values from the stack.
    // `NewArray` counts single values.
    uint32_t num_args = 0;
    friend bool operator==(const NewObject&, const NewObject&) = default;
};
struct NewArray {
    static constexpr uint8_t OPCODE = 0x56;
    static constexpr std::string_view MNEMONIC = "newarray";
    uint32_t num_args = 0;
    friend bool operator==(const NewArray&, const NewArray&) = default;
};
struct NewActivation {
    static constexpr uint8_t OPCODE = 0x57;
    static constexpr std::string_view MNEMONIC = "newactivation";
    friend bool operator==(const NewActivation&, const NewActivation&) = default;
};
struct NewClass {
    static constexpr uint8_t OPCODE = 0x58;
    static constexpr std::string_view MNEMONIC = "newclass";
    // Points into the class table of the file; the base class comes from the operand stack.
    Index<Class> index;
    friend bool operator==(const NewClass&, const NewClass&) = default;
};
struct GetDescendants {
    static constexpr uint8_t OPCODE = 0x59;
    static constexpr std::string_view MNEMONIC = "getdescendants";
    Index<Multiname> index;
    friend bool operator==(const GetDescendants&, const GetDescendants&) = default;
};
struct NewCatch {
    static constexpr uint8_t OPCODE = 0x5A;
    static constexpr std::string_view MNEMONIC = "newcatch";
    // Points into the exception table of the method body that holds the op, so the same number
    // means different entries in different bodies.
    Index<Exception> index;
    friend bool operator==(const NewCatch&, const NewCatch&) = default;
};
// Throws when no scope has the name, while `FindProperty` falls back to the global object.
struct FindPropStrict {
    static constexpr uint8_t OPCODE = 0x5D;
    static constexpr std::string_view MNEMONIC = "findpropstrict";
    Index<Multiname> index;
    friend bool operator==(const FindPropStrict&, const FindPropStrict&) = default;
};
struct FindProperty {
    static constexpr uint8_t OPCODE = 0x5E;
    static constexpr std::string_view MNEMONIC = "findproperty";
    Index<Multiname> index;
    friend bool operator==(const FindProperty&, const FindProperty&) = default;
};
struct FindDef {
    static constexpr uint8_t OPCODE = 0x5F;
    static constexpr std::string_view MNEMONIC = "finddef";
    Index<Multiname> index;
    friend bool operator==(const FindDef&, const FindDef&) = default;
};
// A single op for `FindPropStrict` followed by `GetProperty`; the name must not have run-time
// parts.
struct GetLex {
    static constexpr uint8_t OPCODE = 0x60;
    static constexpr std::string_view MNEMONIC = "getlex";
    Index<Multiname> index;
    friend bool operator==(const GetLex&, const GetLex&) = default;
};
struct SetProperty {
    static constexpr uint8_t OPCODE = 0x61;
    static constexpr std::string_view MNEMONIC = "setproperty";
    Index<Multiname> index;
    friend bool operator==(const SetProperty&, const SetProperty&) = default;
};
// Also the result of the one-byte forms for registers 0 to 3. The opcode constant names the long
// form, so the op does not tell how it was encoded or how long it was.
struct GetLocal {
    static constexpr uint8_t OPCODE = 0x62;
    static constexpr std::string_view MNEMONIC = "getlocal";
    uint32_t index = 0;
    friend bool operator==(const GetLocal&, const GetLocal&) = default;
};
struct SetLocal {
    static constexpr uint8_t OPCODE = 0x63;
    static constexpr std::string_view MNEMONIC = "setlocal";
    uint32_t index = 0;
    friend bool operator==(const SetLocal&, const SetLocal&) = default;
};
struct GetGlobalScope {
    static constexpr uint8_t OPCODE = 0x64;
    static constexpr std::string_view MNEMONIC = "getglobalscope";
    friend bool operator==(const GetGlobalScope&, const GetGlobalScope&) = default;
};
struct GetScopeObject {
    static constexpr uint8_t OPCODE = 0x65;
    static constexpr std::string_view MNEMONIC = "getscopeobject";
    // Held in 32 bits like the other indices, though the stream gives it a single byte.
    uint32_t index = 0;
    friend bool operator==(const GetScopeObject&, const GetScopeObject&) = default;
};
struct GetProperty {
    static constexpr uint8_t OPCODE = 0x66;
    static constexpr std::string_view MNEMONIC = "getproperty";
    Index<Multiname> index;
    friend bool operator==(const GetProperty&, const GetProperty&) = default;
};
struct GetOuterScope {
    static constexpr uint8_t OPCODE = 0x67;
    static constexpr std::string_view MNEMONIC = "getouterscope";
    // Counts in the scope chain saved with the function, whereas `GetScopeObject` counts in the
    // method's own scope stack.
    uint32_t index = 0;
    friend bool operator==(const GetOuterScope&, const GetOuterScope&) = default;
};
// Like `SetProperty`, but also allowed to set a constant while its object is being initialised.
struct InitProperty {
    static constexpr uint8_t OPCODE = 0x68;
    static constexpr std::string_view MNEMONIC = "initproperty";
    Index<Multiname> index;
    friend bool operator==(const InitProperty&, const InitProperty&) = default;
};
struct DeleteProperty {
    static constexpr uint8_t OPCODE = 0x6A;
    static constexpr std::string_view MNEMONIC = "deleteproperty";
    Index<Multiname> index;
    friend bool operator==(const DeleteProperty&, const DeleteProperty&) = default;
};
struct GetSlot {
    static constexpr uint8_t OPCODE = 0x6C;
    static constexpr std::string_view MNEMONIC = "getslot";
    // Slots are reached by number without a name lookup. `GetGlobalSlot` and `SetGlobalSlot` do
    // the same on the global object.
    uint32_t index = 0;
    friend bool operator==(const GetSlot&, const GetSlot&) = default;
};
struct SetSlot {
    static constexpr uint8_t OPCODE = 0x6D;
    static constexpr std::string_view MNEMONIC = "setslot";
    uint32_t index = 0;
    friend bool operator==(const SetSlot&, const SetSlot&) = default;
};
struct GetGlobalSlot {
    static constexpr uint8_t OPCODE = 0x6E;
    static constexpr std::string_view MNEMONIC = "getglobalslot";
    uint32_t index = 0;
    friend bool operator==(const GetGlobalSlot&, const GetGlobalSlot&) = default;
};
struct SetGlobalSlot {
    static constexpr uint8_t OPCODE = 0x6F;
    static constexpr std::string_view MNEMONIC = "setglobalslot";
    uint32_t index = 0;
    friend bool operator==(const SetGlobalSlot&, const SetGlobalSlot&) = default;
};
// Converts null and undefined to the strings "null" and "undefined"; `CoerceS` turns both into
// null.
struct ConvertS {
    static constexpr uint8_t OPCODE = 0x70;
    static constexpr std::string_view MNEMONIC = "convert_s";
    friend bool operator==(const ConvertS&, const ConvertS&) = default;
};
struct EscXElem {
    static constexpr uint8_t OPCODE = 0x71;
    static constexpr std::string_view MNEMONIC = "esc_xelem";
    friend bool operator==(const EscXElem&, const EscXElem&) = default;
};
struct EscXAttr {
    static constexpr uint8_t OPCODE = 0x72;
    static constexpr std::string_view MNEMONIC = "esc_xattr";
    friend bool operator==(const EscXAttr&, const EscXAttr&) = default;
};
struct ConvertI {
    static constexpr uint8_t OPCODE = 0x73;
    static constexpr std::string_view MNEMONIC = "convert_i";
    friend bool operator==(const ConvertI&, const ConvertI&) = default;
};
struct ConvertU {
    static constexpr uint8_t OPCODE = 0x74;
    static constexpr std::string_view MNEMONIC = "convert_u";
    friend bool operator==(const ConvertU&, const ConvertU&) = default;
};
struct ConvertD {
    static constexpr uint8_t OPCODE = 0x75;
    static constexpr std::string_view MNEMONIC = "convert_d";
    friend bool operator==(const ConvertD&, const ConvertD&) = default;
};
struct ConvertB {
    static constexpr uint8_t OPCODE = 0x76;
    static constexpr std::string_view MNEMONIC = "convert_b";
    friend bool operator==(const ConvertB&, const ConvertB&) = default;
};
struct ConvertO {
    static constexpr uint8_t OPCODE = 0x77;
    static constexpr std::string_view MNEMONIC = "convert_o";
    friend bool operator==(const ConvertO&, const ConvertO&) = default;
};
struct CheckFilter {
    static constexpr uint8_t OPCODE = 0x78;
    static constexpr std::string_view MNEMONIC = "checkfilter";
    friend bool operator==(const CheckFilter&, const CheckFilter&) = default;
};
// Names its target type by a multiname, while the suffixed ops that follow have a fixed type and
// no operand.
struct Coerce {
    static constexpr uint8_t OPCODE = 0x80;
    static constexpr std::string_view MNEMONIC = "coerce";
    Index<Multiname> index;
    friend bool operator==(const Coerce&, const Coerce&) = default;
};
struct CoerceB {
    static constexpr uint8_t OPCODE = 0x81;
    static constexpr std::string_view MNEMONIC = "coerce_b";
    friend bool operator==(const CoerceB&, const CoerceB&) = default;
};
struct CoerceA {
    static constexpr uint8_t OPCODE = 0x82;
    static constexpr std::string_view MNEMONIC = "coerce_a";
    friend bool operator==(const CoerceA&, const CoerceA&) = default;
};
struct CoerceI {
    static constexpr uint8_t OPCODE = 0x83;
    static constexpr std::string_view MNEMONIC = "coerce_i";
    friend bool operator==(const CoerceI&, const CoerceI&) = default;
};
struct CoerceD {
    static constexpr uint8_t OPCODE = 0x84;
    static constexpr std::string_view MNEMONIC = "coerce_d";
    friend bool operator==(const CoerceD&, const CoerceD&) = default;
};
struct CoerceS {
    static constexpr uint8_t OPCODE = 0x85;
    static constexpr std::string_view MNEMONIC = "coerce_s";
    friend bool operator==(const CoerceS&, const CoerceS&) = default;
};
// Gives null when the value is not of the named type. `AsTypeLate` takes the type from the stack,
// and `IsType` and `IsTypeLate` form the same pair with a boolean result.
struct AsType {
    static constexpr uint8_t OPCODE = 0x86;
    static constexpr std::string_view MNEMONIC = "astype";
    Index<Multiname> index;
    friend bool operator==(const AsType&, const AsType&) = default;
};
struct AsTypeLate {
    static constexpr uint8_t OPCODE = 0x87;
    static constexpr std::string_view MNEMONIC = "astypelate";
    friend bool operator==(const AsTypeLate&, const AsTypeLate&) = default;
};
struct CoerceU {
    static constexpr uint8_t OPCODE = 0x88;
    static constexpr std::string_view MNEMONIC = "coerce_u";
    friend bool operator==(const CoerceU&, const CoerceU&) = default;
};
struct CoerceO {
    static constexpr uint8_t OPCODE = 0x89;
    static constexpr std::string_view MNEMONIC = "coerce_o";
    friend bool operator==(const CoerceO&, const CoerceO&) = default;
};
struct Negate {
    static constexpr uint8_t OPCODE = 0x90;
    static constexpr std::string_view MNEMONIC = "negate";
    friend bool operator==(const Negate&, const Negate&) = default;
};
struct Increment {
    static constexpr uint8_t OPCODE = 0x91;
    static constexpr std::string_view MNEMONIC = "increment";
    friend bool operator==(const Increment&, const Increment&) = default;
};
struct IncLocal {
    static constexpr uint8_t OPCODE = 0x92;
    static constexpr std::string_view MNEMONIC = "inclocal";
    // The register is changed in place, so the operand stack is not involved. The same goes for
    // `DecLocal` and the two integer versions.
    uint32_t index = 0;
    friend bool operator==(const IncLocal&, const IncLocal&) = default;
};
struct Decrement {
    static constexpr uint8_t OPCODE = 0x93;
    static constexpr std::string_view MNEMONIC = "decrement";
    friend bool operator==(const Decrement&, const Decrement&) = default;
};
struct DecLocal {
    static constexpr uint8_t OPCODE = 0x94;
    static constexpr std::string_view MNEMONIC = "declocal";
    uint32_t index = 0;
    friend bool operator==(const DecLocal&, const DecLocal&) = default;
};
struct TypeOf {
    static constexpr uint8_t OPCODE = 0x95;
    static constexpr std::string_view MNEMONIC = "typeof";
    friend bool operator==(const TypeOf&, const TypeOf&) = default;
};
struct Not {
    static constexpr uint8_t OPCODE = 0x96;
    static constexpr std::string_view MNEMONIC = "not";
    friend bool operator==(const Not&, const Not&) = default;
};
struct BitNot {
    static constexpr uint8_t OPCODE = 0x97;
    static constexpr std::string_view MNEMONIC = "bitnot";
    friend bool operator==(const BitNot&, const BitNot&) = default;
};
struct Add {
    static constexpr uint8_t OPCODE = 0xA0;
    static constexpr std::string_view MNEMONIC = "add";
    friend bool operator==(const Add&, const Add&) = default;
};
struct Subtract {
    static constexpr uint8_t OPCODE = 0xA1;
    static constexpr std::string_view MNEMONIC = "subtract";
    friend bool operator==(const Subtract&, const Subtract&) = default;
};
struct Multiply {
    static constexpr uint8_t OPCODE = 0xA2;
    static constexpr std::string_view MNEMONIC = "multiply";
    friend bool operator==(const Multiply&, const Multiply&) = default;
};
struct Divide {
    static constexpr uint8_t OPCODE = 0xA3;
    static constexpr std::string_view MNEMONIC = "divide";
    friend bool operator==(const Divide&, const Divide&) = default;
};
struct Modulo {
    static constexpr uint8_t OPCODE = 0xA4;
    static constexpr std::string_view MNEMONIC = "modulo";
    friend bool operator==(const Modulo&, const Modulo&) = default;
};
struct LShift {
    static constexpr uint8_t OPCODE = 0xA5;
    static constexpr std::string_view MNEMONIC = "lshift";
    friend bool operator==(const LShift&, const LShift&) = default;
};
struct RShift {
    static constexpr uint8_t OPCODE = 0xA6;
    static constexpr std::string_view MNEMONIC = "rshift";
    friend bool operator==(const RShift&, const RShift&) = default;
};
// Shifts in zeros, so a negative left operand gives a large positive number; `RShift` copies the
// sign bit instead.
struct URShift {
    static constexpr uint8_t OPCODE = 0xA7;
    static constexpr std::string_view MNEMONIC = "urshift";
    friend bool operator==(const URShift&, const URShift&) = default;
};
struct BitAnd {
    static constexpr uint8_t OPCODE = 0xA8;
    static constexpr std::string_view MNEMONIC = "bitand";
    friend bool operator==(const BitAnd&, const BitAnd&) = default;
};
struct BitOr {
    static constexpr uint8_t OPCODE = 0xA9;
    static constexpr std::string_view MNEMONIC = "bitor";
    friend bool operator==(const BitOr&, const BitOr&) = default;
};
struct BitXor {
    static constexpr uint8_t OPCODE = 0xAA;
    static constexpr std::string_view MNEMONIC = "bitxor";
    friend bool operator==(const BitXor&, const BitXor&) = default;
};
struct Equals {
    static constexpr uint8_t OPCODE = 0xAB;
    static constexpr std::string_view MNEMONIC = "equals";
    friend bool operator==(const Equals&, const Equals&) = default;
};
struct StrictEquals {
    static constexpr uint8_t OPCODE = 0xAC;
    static constexpr std::string_view MNEMONIC = "strictequals";
    friend bool operator==(const StrictEquals&, const StrictEquals&) = default;
};
struct LessThan {
    static constexpr uint8_t OPCODE = 0xAD;
    static constexpr std::string_view MNEMONIC = "lessthan";
    friend bool operator==(const LessThan&, const LessThan&) = default;
};
struct LessEquals {
    static constexpr uint8_t OPCODE = 0xAE;
    static constexpr std::string_view MNEMONIC = "lessequals";
    friend bool operator==(const LessEquals&, const LessEquals&) = default;
};
struct GreaterThan {
    static constexpr uint8_t OPCODE = 0xAF;
    static constexpr std::string_view MNEMONIC = "greaterthan";
    friend bool operator==(const GreaterThan&, const GreaterThan&) = default;
};
struct GreaterEquals {
    static constexpr uint8_t OPCODE = 0xB0;
    static constexpr std::string_view MNEMONIC = "greaterequals";
    friend bool operator==(const GreaterEquals&, const GreaterEquals&) = default;
};
struct InstanceOf {
    static constexpr uint8_t OPCODE = 0xB1;
    static constexpr std::string_view MNEMONIC = "instanceof";
    friend bool operator==(const InstanceOf&, const InstanceOf&) = default;
};
struct IsType {
    static constexpr uint8_t OPCODE = 0xB2;
    static constexpr std::string_view MNEMONIC = "istype";
    Index<Multiname> index;
    friend bool operator==(const IsType&, const IsType&) = default;
};
struct IsTypeLate {
    static constexpr uint8_t OPCODE = 0xB3;
    static constexpr std::string_view MNEMONIC = "istypelate";
    friend bool operator==(const IsTypeLate&, const IsTypeLate&) = default;
};
struct In {
    static constexpr uint8_t OPCODE = 0xB4;
    static constexpr std::string_view MNEMONIC = "in";
    friend bool operator==(const In&, const In&) = default;
};
// From here to `MultiplyI`, integer versions of earlier arithmetic ops: they convert to int and
// wrap at 32 bits, where the plain ones work on numbers.
struct IncrementI {
    static constexpr uint8_t OPCODE = 0xC0;
    static constexpr std::string_view MNEMONIC = "increment_i";
    friend bool operator==(const IncrementI&, const IncrementI&) = default;
};
struct DecrementI {
    static constexpr uint8_t OPCODE = 0xC1;
    static constexpr std::string_view MNEMONIC = "decrement_i";
    friend bool operator==(const DecrementI&, const DecrementI&) = default;
};
struct IncLocalI {
    static constexpr uint8_t OPCODE = 0xC2;
    static constexpr std::string_view MNEMONIC = "inclocal_i";
    uint32_t index = 0;
    friend bool operator==(const IncLocalI&, const IncLocalI&) = default;
};
struct DecLocalI {
    static constexpr uint8_t OPCODE = 0xC3;
    static constexpr std::string_view MNEMONIC = "declocal_i";
    uint32_t index = 0;
    friend bool operator==(const DecLocalI&, const DecLocalI&) = default;
};
struct NegateI {
    static constexpr uint8_t OPCODE = 0xC4;
    static constexpr std::string_view MNEMONIC = "negate_i";
    friend bool operator==(const NegateI&, const NegateI&) = default;
};
struct AddI {
    static constexpr uint8_t OPCODE = 0xC5;
    static constexpr std::string_view MNEMONIC = "add_i";
    friend bool operator==(const AddI&, const AddI&) = default;
};
struct SubtractI {
    static constexpr uint8_t OPCODE = 0xC6;
    static constexpr std::string_view MNEMONIC = "subtract_i";
    friend bool operator==(const SubtractI&, const SubtractI&) = default;
};
struct MultiplyI {
    static constexpr uint8_t OPCODE = 0xC7;
    static constexpr std::string_view MNEMONIC = "multiply_i";
    friend bool operator==(const MultiplyI&, const MultiplyI&) = default;
};
// Tells a debugger the name of a register. The stream has a fourth field that is read and dropped,
// so this struct alone cannot reproduce the original bytes.
struct Debug {
    static constexpr uint8_t OPCODE = 0xEF;
    static constexpr std::string_view MNEMONIC = "debug";
    // True for any nonzero type byte.
    bool is_local_register = false;
    Index<std::string> register_name;
    uint8_t register_index = 0;
    friend bool operator==(const Debug&, const Debug&) = default;
};
struct DebugLine {
    static constexpr uint8_t OPCODE = 0xF0;
    static constexpr std::string_view MNEMONIC = "debugline";
    // Holds for the instructions that follow, up to the next `DebugLine`.
    uint32_t line_num = 0;
    friend bool operator==(const DebugLine&, const DebugLine&) = default;
};
struct DebugFile {
    static constexpr uint8_t OPCODE = 0xF1;
    static constexpr std::string_view MNEMONIC = "debugfile";
    Index<std::string> index;
    friend bool operator==(const DebugFile&, const DebugFile&) = default;
};
struct BkptLine {
    static constexpr uint8_t OPCODE = 0xF2;
    static constexpr std::string_view MNEMONIC = "bkptline";
    uint32_t line_num = 0;
    friend bool operator==(const BkptLine&, const BkptLine&) = default;
};
struct Timestamp {
    static constexpr uint8_t OPCODE = 0xF3;
    static constexpr std::string_view MNEMONIC = "timestamp";
    friend bool operator==(const Timestamp&, const Timestamp&) = default;
};
}  // namespace ops

using Op = std::variant<
    ops::Bkpt, ops::Nop, ops::Throw, ops::GetSuper, ops::SetSuper, ops::Dxns, ops::DxnsLate, ops::Kill,
    ops::Label, ops::IfNLt, ops::IfNLe, ops::IfNGt, ops::IfNGe, ops::Jump, ops::IfTrue, ops::IfFalse,
    ops::IfEq, ops::IfNe, ops::IfLt, ops::IfLe, ops::IfGt, ops::IfGe, ops::IfStrictEq, ops::IfStrictNe,
    ops::LookupSwitch, ops::PushWith, ops::PopScope, ops::NextName, ops::HasNext, ops::PushNull,
    ops::PushUndefined, ops::NextValue, ops::PushByte, ops::PushShort, ops::PushTrue, ops::PushFalse,
    ops::PushNaN, ops::Pop, ops::Dup, ops::Swap, ops::PushString, ops::PushInt, ops::PushUint,
    ops::PushDouble, ops::PushScope, ops::PushNamespace, ops::HasNext2, ops::Li8, ops::Li16, ops::Li32,
    ops::Lf32, ops::Lf64, ops::Si8, ops::Si16, ops::Si32, ops::Sf32, ops::Sf64, ops::NewFunction, ops::Call,
    ops::Construct, ops::CallMethod, ops::CallStatic, ops::CallSuper, ops::CallProperty, ops::ReturnVoid,
    ops::ReturnValue, ops::ConstructSuper, ops::ConstructProp, ops::CallPropLex, ops::CallSuperVoid,
    ops::CallPropVoid, ops::Sxi1, ops::Sxi8, ops::Sxi16, ops::ApplyType, ops::NewObject, ops::NewArray,
    ops::NewActivation, ops::NewClass, ops::GetDescendants, ops::NewCatch, ops::FindPropStrict,
    ops::FindProperty, ops::FindDef, ops::GetLex, ops::SetProperty, ops::GetLocal, ops::SetLocal,
    ops::GetGlobalScope, ops::GetScopeObject, ops::GetProperty, ops::GetOuterScope, ops::InitProperty,
    ops::DeleteProperty, ops::GetSlot, ops::SetSlot, ops::GetGlobalSlot, ops::SetGlobalSlot, ops::ConvertS,
    ops::EscXElem, ops::EscXAttr, ops::ConvertI, ops::ConvertU, ops::ConvertD, ops::ConvertB, ops::ConvertO,
    ops::CheckFilter, ops::Coerce, ops::CoerceB, ops::CoerceA, ops::CoerceI, ops::CoerceD, ops::CoerceS,
    ops::AsType, ops::AsTypeLate, ops::CoerceU, ops::CoerceO, ops::Negate, ops::Increment, ops::IncLocal,
    ops::Decrement, ops::DecLocal, ops::TypeOf, ops::Not, ops::BitNot, ops::Add, ops::Subtract, ops::Multiply,
    ops::Divide, ops::Modulo, ops::LShift, ops::RShift, ops::URShift, ops::BitAnd, ops::BitOr, ops::BitXor,
    ops::Equals, ops::StrictEquals, ops::LessThan, ops::LessEquals, ops::GreaterThan, ops::GreaterEquals,
    ops::InstanceOf, ops::IsType, ops::IsTypeLate, ops::In, ops::IncrementI, ops::DecrementI, ops::IncLocalI,
    ops::DecLocalI, ops::NegateI, ops::AddI, ops::SubtractI, ops::MultiplyI, ops::Debug, ops::DebugLine,
    ops::DebugFile, ops::BkptLine, ops::Timestamp>;

using read::Reader;
// Brings in the reader's own result type, so that `VINDLE_TRY` can hand a failed read's error on
// unchanged.
template <typename T>
using Result = read::Result<T>;

// Wraps the specific error in the general type that `Result` carries.
inline AbcParseError error(AbcParseError::IllegalOpcode v) { return AbcParseError{v}; }

namespace {

Result<Op> read_lookupswitch(Reader& r) {
    // The operand record and not `ops::LookupSwitch`, which wraps it: outside `ops` the plain name
    // means the record.
    LookupSwitch s;
    // Must come first, as the stream has the default offset before the count.
    s.default_offset = VINDLE_TRY(r.read_i24());
    // The case count is one less than the number of offsets that follow.
    uint64_t n = uint64_t{VINDLE_TRY(r.read_u30())} + 1;
    // A count of 2 reads three offsets. With 64 bits the added 1 cannot wrap a count of 0xFFFFFFFF
    // to 0. Nothing is reserved, so a huge count in a short input ends at the first failed read
    // and not in a huge allocation.
    for (uint64_t i = 0; i < n; ++i) s.case_offsets.push_back(VINDLE_TRY(r.read_i24()));
    // The vector is moved into the box, so the offsets are not copied.
    return ops::LookupSwitch{Box<LookupSwitch>(std::move(s))};
}

// Four fields: type byte, name index, register byte and one more integer. The last is not kept but
// must be read, or its bytes would be taken for the next opcode.
Result<Op> read_debug(Reader& r) {
    uint8_t debug_type = VINDLE_TRY(r.read_u8());
    auto name = VINDLE_TRY(r.read_index<std::string>());
    uint8_t reg = VINDLE_TRY(r.read_u8());
    (void)VINDLE_TRY(r.read_u30());  // the unused "extra" field
    return ops::Debug{debug_type != 0, name, reg};
}

}  // namespace

// Decodes the instruction at the reader and leaves the reader just behind its last operand. ABC
// code has no length fields, so a wrong operand width in any case would shift everything after it.
// After an error the reader may stand inside the instruction, and unlike in `read_action` there is
// nothing to re-synchronise on.
inline Result<Op> read_op(Reader& r) {
    uint8_t opcode = VINDLE_TRY(r.read_u8());
    switch (opcode) {
        case 0x01: return ops::Bkpt{};
        case 0x02: return ops::Nop{};
        case 0x03: return ops::Throw{};
        // A variable-length index of one to five bytes; the template argument only chooses the
        // index type and has to match the struct's field.
        case 0x04: return ops::GetSuper{VINDLE_TRY(r.read_index<Multiname>())};
        case 0x05: return ops::SetSuper{VINDLE_TRY(r.read_index<Multiname>())};
        case 0x06: return ops::Dxns{VINDLE_TRY(r.read_index<std::string>())};
        case 0x07: return ops::DxnsLate{};
        case 0x08: return ops::Kill{VINDLE_TRY(r.read_u30())};
        case 0x09: return ops::Label{};
        // The branch ops, 0x0C to 0x1A, all have a fixed three-byte operand, which makes each of
        // them four bytes long.
        case 0x0C: return ops::IfNLt{VINDLE_TRY(r.read_i24())};
        case 0x0D: return ops::IfNLe{VINDLE_TRY(r.read_i24())};
        case 0x0E: return ops::IfNGt{VINDLE_TRY(r.read_i24())};
        case 0x0F: return ops::IfNGe{VINDLE_TRY(r.read_i24())};
        case 0x10: return ops::Jump{VINDLE_TRY(r.read_i24())};
        case 0x11: return ops::IfTrue{VINDLE_TRY(r.read_i24())};
        case 0x12: return ops::IfFalse{VINDLE_TRY(r.read_i24())};
        case 0x13: return ops::IfEq{VINDLE_TRY(r.read_i24())};
        case 0x14: return ops::IfNe{VINDLE_TRY(r.read_i24())};
        case 0x15: return ops::IfLt{VINDLE_TRY(r.read_i24())};
        case 0x16: return ops::IfLe{VINDLE_TRY(r.read_i24())};
        case 0x17: return ops::IfGt{VINDLE_TRY(r.read_i24())};
        case 0x18: return ops::IfGe{VINDLE_TRY(r.read_i24())};
        case 0x19: return ops::IfStrictEq{VINDLE_TRY(r.read_i24())};
        case 0x1A: return ops::IfStrictNe{VINDLE_TRY(r.read_i24())};
        case 0x1B: return read_lookupswitch(r);
        case 0x1C: return ops::PushWith{};
        case 0x1D: return ops::PopScope{};
        case 0x1E: return ops::NextName{};
        case 0x1F: return ops::HasNext{};
        case 0x20: return ops::PushNull{};
        case 0x21: return ops::PushUndefined{};
        // 0x22 has no case, so it ends in the default as an illegal opcode.
        case 0x23: return ops::NextValue{};
        case 0x24: return ops::PushByte{VINDLE_TRY(r.read_u8())};
        // Stored as a variable-length integer despite its name. The cast drops everything above
        // the low 16 bits.
        case 0x25: return ops::PushShort{static_cast<uint16_t>(VINDLE_TRY(r.read_u30()))};
        case 0x26: return ops::PushTrue{};
        case 0x27: return ops::PushFalse{};
        case 0x28: return ops::PushNaN{};
        case 0x29: return ops::Pop{};
        case 0x2A: return ops::Dup{};
        case 0x2B: return ops::Swap{};
        case 0x2C: return ops::PushString{VINDLE_TRY(r.read_index<std::string>())};
        case 0x2D: return ops::PushInt{VINDLE_TRY(r.read_index<int32_t>())};
        case 0x2E: return ops::PushUint{VINDLE_TRY(r.read_index<uint32_t>())};
        case 0x2F: return ops::PushDouble{VINDLE_TRY(r.read_index<double>())};
        case 0x30: return ops::PushScope{};
        case 0x31: return ops::PushNamespace{VINDLE_TRY(r.read_index<Namespace>())};
        case 0x32: {
            // The object register comes first. Separate locals keep the two reads in stream order
            // and visible as such.
            auto a = VINDLE_TRY(r.read_u30());
            auto b = VINDLE_TRY(r.read_u30());
            return ops::HasNext2{a, b};
        }
        case 0x35: return ops::Li8{};
        case 0x36: return ops::Li16{};
        case 0x37: return ops::Li32{};
        case 0x38: return ops::Lf32{};
        case 0x39: return ops::Lf64{};
        case 0x3A: return ops::Si8{};
        case 0x3B: return ops::Si16{};
        case 0x3C: return ops::Si32{};
        case 0x3D: return ops::Sf32{};
        case 0x3E: return ops::Sf64{};
        case 0x40: return ops::NewFunction{VINDLE_TRY(r.read_index<Method>())};
        case 0x41: return ops::Call{VINDLE_TRY(r.read_u30())};
        case 0x42: return ops::Construct{VINDLE_TRY(r.read_u30())};
        case 0x43: {
            // Both are plain integers, dispatch id first and argument count second, so a swap
            // would compile unnoticed.
            auto a = VINDLE_TRY(r.read_u30());
            auto b = VINDLE_TRY(r.read_u30());
            return ops::CallMethod{a, b};
        }
        case 0x44: {
            // The calls with a method or a name all have the same shape: the index, then the
            // argument count.
            auto a = VINDLE_TRY(r.read_index<Method>());
            auto b = VINDLE_TRY(r.read_u30());
            return ops::CallStatic{a, b};
        }
        case 0x45: {
            auto a = VINDLE_TRY(r.read_index<Multiname>());
            auto b = VINDLE_TRY(r.read_u30());
            return ops::CallSuper{a, b};
        }
        case 0x46: {
            auto a = VINDLE_TRY(r.read_index<Multiname>());
            auto b = VINDLE_TRY(r.read_u30());
            return ops::CallProperty{a, b};
        }
        case 0x47: return ops::ReturnVoid{};
        case 0x48: return ops::ReturnValue{};
        case 0x49: return ops::ConstructSuper{VINDLE_TRY(r.read_u30())};
        case 0x4A: {
            auto a = VINDLE_TRY(r.read_index<Multiname>());
            auto b = VINDLE_TRY(r.read_u30());
            return ops::ConstructProp{a, b};
        }
        case 0x4C: {
            auto a = VINDLE_TRY(r.read_index<Multiname>());
            auto b = VINDLE_TRY(r.read_u30());
            return ops::CallPropLex{a, b};
        }
        case 0x4E: {
            auto a = VINDLE_TRY(r.read_index<Multiname>());
            auto b = VINDLE_TRY(r.read_u30());
            return ops::CallSuperVoid{a, b};
        }
        case 0x4F: {
            auto a = VINDLE_TRY(r.read_index<Multiname>());
            auto b = VINDLE_TRY(r.read_u30());
            return ops::CallPropVoid{a, b};
        }
        case 0x50: return ops::Sxi1{};
        case 0x51: return ops::Sxi8{};
        case 0x52: return ops::Sxi16{};
        case 0x53: return ops::ApplyType{VINDLE_TRY(r.read_u30())};
        case 0x55: return ops::NewObject{VINDLE_TRY(r.read_u30())};
        case 0x56: return ops::NewArray{VINDLE_TRY(r.read_u30())};
        case 0x57: return ops::NewActivation{};
        case 0x58: return ops::NewClass{VINDLE_TRY(r.read_index<Class>())};
        case 0x59: return ops::GetDescendants{VINDLE_TRY(r.read_index<Multiname>())};
        case 0x5A: return ops::NewCatch{VINDLE_TRY(r.read_index<Exception>())};
        case 0x5D: return ops::FindPropStrict{VINDLE_TRY(r.read_index<Multiname>())};
        case 0x5E: return ops::FindProperty{VINDLE_TRY(r.read_index<Multiname>())};
        case 0x5F: return ops::FindDef{VINDLE_TRY(r.read_index<Multiname>())};
        case 0x60: return ops::GetLex{VINDLE_TRY(r.read_index<Multiname>())};
        case 0x61: return ops::SetProperty{VINDLE_TRY(r.read_index<Multiname>())};
        case 0x62: return ops::GetLocal{VINDLE_TRY(r.read_u30())};
        // The one-byte forms hold the register in the opcode, 0xD0 plus 0 to 3, and read no
        // operand: 0xD2 gives the same op as the bytes 62 02.
        case 0xD0: return ops::GetLocal{0};
        case 0xD1: return ops::GetLocal{1};
        case 0xD2: return ops::GetLocal{2};
        case 0xD3: return ops::GetLocal{3};
        case 0x63: return ops::SetLocal{VINDLE_TRY(r.read_u30())};
        // The same scheme for setting, from 0xD4: 0xD7 is register 3.
        case 0xD4: return ops::SetLocal{0};
        case 0xD5: return ops::SetLocal{1};
        case 0xD6: return ops::SetLocal{2};
        case 0xD7: return ops::SetLocal{3};
        case 0x64: return ops::GetGlobalScope{};
        // One raw byte, unlike the variable-length operand of the outer-scope op below. The two
        // readings agree up to 0x7F and part from 0x80 on, where a variable-length integer would
        // go on to another byte.
        case 0x65: return ops::GetScopeObject{VINDLE_TRY(r.read_u8())};
        case 0x66: return ops::GetProperty{VINDLE_TRY(r.read_index<Multiname>())};
        case 0x67: return ops::GetOuterScope{VINDLE_TRY(r.read_u30())};
        case 0x68: return ops::InitProperty{VINDLE_TRY(r.read_index<Multiname>())};
        case 0x6A: return ops::DeleteProperty{VINDLE_TRY(r.read_index<Multiname>())};
        case 0x6C: return ops::GetSlot{VINDLE_TRY(r.read_u30())};
        case 0x6D: return ops::SetSlot{VINDLE_TRY(r.read_u30())};
        case 0x6E: return ops::GetGlobalSlot{VINDLE_TRY(r.read_u30())};
        case 0x6F: return ops::SetGlobalSlot{VINDLE_TRY(r.read_u30())};
        case 0x70: return ops::ConvertS{};
        case 0x71: return ops::EscXElem{};
        case 0x72: return ops::EscXAttr{};
        case 0x73: return ops::ConvertI{};
        case 0x74: return ops::ConvertU{};
        case 0x75: return ops::ConvertD{};
        case 0x76: return ops::ConvertB{};
        case 0x77: return ops::ConvertO{};
        case 0x78: return ops::CheckFilter{};
        case 0x80: return ops::Coerce{VINDLE_TRY(r.read_index<Multiname>())};
        case 0x81: return ops::CoerceB{};
        case 0x82: return ops::CoerceA{};
        case 0x83: return ops::CoerceI{};
        case 0x84: return ops::CoerceD{};
        case 0x85: return ops::CoerceS{};
        case 0x86: return ops::AsType{VINDLE_TRY(r.read_index<Multiname>())};
        case 0x87: return ops::AsTypeLate{};
        case 0x88: return ops::CoerceU{};
        case 0x89: return ops::CoerceO{};
        case 0x90: return ops::Negate{};
        case 0x91: return ops::Increment{};
        case 0x92: return ops::IncLocal{VINDLE_TRY(r.read_u30())};
        case 0x93: return ops::Decrement{};
        case 0x94: return ops::DecLocal{VINDLE_TRY(r.read_u30())};
        case 0x95: return ops::TypeOf{};
        case 0x96: return ops::Not{};
        case 0x97: return ops::BitNot{};
        case 0xA0: return ops::Add{};
        case 0xA1: return ops::Subtract{};
        case 0xA2: return ops::Multiply{};
        case 0xA3: return ops::Divide{};
        case 0xA4: return ops::Modulo{};
        case 0xA5: return ops::LShift{};
        case 0xA6: return ops::RShift{};
        case 0xA7: return ops::URShift{};
        case 0xA8: return ops::BitAnd{};
        case 0xA9: return ops::BitOr{};
        case 0xAA: return ops::BitXor{};
        case 0xAB: return ops::Equals{};
        case 0xAC: return ops::StrictEquals{};
        case 0xAD: return ops::LessThan{};
        case 0xAE: return ops::LessEquals{};
        case 0xAF: return ops::GreaterThan{};
        case 0xB0: return ops::GreaterEquals{};
        case 0xB1: return ops::InstanceOf{};
        case 0xB2: return ops::IsType{VINDLE_TRY(r.read_index<Multiname>())};
        case 0xB3: return ops::IsTypeLate{};
        case 0xB4: return ops::In{};
        case 0xC0: return ops::IncrementI{};
        case 0xC1: return ops::DecrementI{};
        case 0xC2: return ops::IncLocalI{VINDLE_TRY(r.read_u30())};
        case 0xC3: return ops::DecLocalI{VINDLE_TRY(r.read_u30())};
        case 0xC4: return ops::NegateI{};
        case 0xC5: return ops::AddI{};
        case 0xC6: return ops::SubtractI{};
        case 0xC7: return ops::MultiplyI{};
        // Has operands of mixed widths, so like `lookupswitch` it has a reader of its own.
        case 0xEF: return read_debug(r);
        case 0xF0: return ops::DebugLine{VINDLE_TRY(r.read_u30())};
        case 0xF1: return ops::DebugFile{VINDLE_TRY(r.read_index<std::string>())};
        case 0xF2: return ops::BkptLine{VINDLE_TRY(r.read_u30())};
        case 0xF3: return ops::Timestamp{};
        // Reports the offending byte. Without knowing the opcode there is no way to tell how many
        // operand bytes to skip, so decoding of this body has to stop here.
        default: return std::unexpected(error(AbcParseError::IllegalOpcode{opcode}));
    }
}

}  // namespace vindle::swf::avm2::legacy
