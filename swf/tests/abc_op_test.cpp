// The ABC op decoder: every opcode byte, the operand layouts, truncation and
// the display forms.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "swf/avm2/read.hpp"

namespace vindle::swf::avm2 {
namespace {

using read::Reader;
using Bytes = std::vector<uint8_t>;

// Decodes one op; `consumed` is how many bytes it took.
read::Result<Op> abc_op_decode(const Bytes& b, size_t* consumed = nullptr) {
    Reader r(b);
    auto op = read::read_op(r);
    // The count is stored on failure as well, which lets EveryOpcodeByte check that an illegal
    // opcode costs exactly one byte.
    if (consumed) *consumed = b.size() - r.remaining();
    return op;
}

// The unassigned bytes as the format lists them.
bool is_illegal(int b) {
    // Both ends of a range are inclusive. The ranges do not overlap and cover 89 byte values,
    // which leaves 256 - 89 = 167 assigned opcodes, the total EveryOpcodeByte expects.
    const std::pair<int, int> ranges[] = {
        {0x00, 0x00}, {0x0A, 0x0B}, {0x22, 0x22}, {0x33, 0x34}, {0x3F, 0x3F}, {0x4B, 0x4B},
        {0x4D, 0x4D}, {0x54, 0x54}, {0x5B, 0x5C}, {0x69, 0x69}, {0x6B, 0x6B}, {0x79, 0x7F},
        {0x8A, 0x8F}, {0x98, 0x9F}, {0xB5, 0xBF}, {0xC8, 0xCF}, {0xD8, 0xEE}, {0xF4, 0xFF}};
    for (auto [lo, hi] : ranges)
        if (b >= lo && b <= hi) return true;
    return false;
}

// Every byte: assigned ones decode to an op of their own opcode (the short
// getlocal/setlocal forms to the long kinds), unassigned ones fail after
// consuming just themselves. With all operands zero, every strict prefix of an
// op's encoding fails with EOF.
TEST(AbcOp, EveryOpcodeByte) {
    int assigned = 0;
    std::set<size_t> kinds;
    std::set<std::string_view> mnemonics;
    for (int b = 0; b < 256; ++b) {
        // The zeros after the opcode serve as operands and must outlast the longest op. That is
        // lookupswitch, which takes 8 bytes here: the opcode, a 3-byte default, a zero count and
        // the one case offset that a zero count still implies.
        Bytes in(16, 0);
        in[0] = static_cast<uint8_t>(b);
        size_t consumed = 0;
        auto op = abc_op_decode(in, &consumed);
        if (is_illegal(b)) {
            ASSERT_FALSE(op) << b;
            // The error carries the offending byte itself, so a decoder that reported some other
            // opcode would fail here.
            EXPECT_EQ(op.error(), AbcParseError{AbcParseError::IllegalOpcode{static_cast<uint8_t>(b)}});
            EXPECT_EQ(consumed, 1u);
            continue;
        }
        ASSERT_TRUE(op) << b << ": " << to_string(op.error());
        ++assigned;
        kinds.insert(static_cast<size_t>(op->kind()));
        mnemonics.insert(mnemonic(*op));
        // The short forms hold the register number in the opcode, so 0xD2 must give GetLocal{2}.
        // They are kept out of the opcode comparison below because opcode() answers with the long
        // form's byte, 0x62 or 0x63, and not with b.
        if (b >= 0xD0 && b <= 0xD3) {
            EXPECT_EQ(*op, Op{ops::GetLocal{static_cast<uint32_t>(b - 0xD0)}});
            EXPECT_EQ(consumed, 1u);
        } else if (b >= 0xD4 && b <= 0xD7) {
            EXPECT_EQ(*op, Op{ops::SetLocal{static_cast<uint32_t>(b - 0xD4)}});
        } else {
            EXPECT_EQ(opcode(*op), b);
        }
        // Starts at n = 0, the empty input, so one-byte ops get a cut too. Since n stays below
        // consumed, each cut lacks at least the op's last byte.
        for (size_t n = 0; n < consumed; ++n) {
            auto cut = abc_op_decode(Bytes(in.begin(), in.begin() + static_cast<ptrdiff_t>(n)));
            ASSERT_FALSE(cut) << b << " cut at " << n;
            EXPECT_EQ(to_string(cut.error()), "Unexpected end of bytecode");
        }
    }
    // 167 assigned bytes less the eight short getlocal and setlocal forms, which fold into two
    // kinds that already have their own byte, gives 159 kinds. Adding an opcode changes these
    // totals and the table in is_illegal together.
    EXPECT_EQ(assigned, 167);
    EXPECT_EQ(kinds.size(), 159u);
    EXPECT_EQ(mnemonics.size(), 159u);
    EXPECT_EQ(OP_KIND_COUNT, 159u);
}

// Each row pairs raw bytes with the op they must give. The byte count is checked apart from the
// value, because a wrong operand width can still yield the right value: pushshort gives 0xFFFF for
// two different encodings, and a returnvoid followed by another one must take just the first byte.
TEST(AbcOp, OperandLayouts) {
    struct Case {
        Bytes in;
        Op expected;
        size_t consumed;
    };
    // Variable-length operands put the low seven bits first, so 0x85 0x02 is 5 + 2 * 128 = 261.
    // Branch offsets are three little-endian bytes with a sign, so FE FF FF is -2. The count in a
    // lookupswitch is one less than its number of case offsets: a count of 2 is followed by three.
    const std::vector<Case> cases = {
        {{0xD2}, ops::GetLocal{2}, 1},
        {{0x62, 0x02}, ops::GetLocal{2}, 2},
        {{0x63, 0x80, 0x01}, ops::SetLocal{128}, 3},
        {{0x24, 0xFF}, ops::PushByte{0xFF}, 2},
        {{0x25, 0xFF, 0xFF, 0x03}, ops::PushShort{0xFFFF}, 4},
        {{0x25, 0xFF, 0xFF, 0x07}, ops::PushShort{0xFFFF}, 4},  // low 16 bits of 0x1FFFF
        {{0x10, 0xFE, 0xFF, 0xFF}, ops::Jump{-2}, 4},
        {{0x10, 0xFF, 0x7F, 0x00}, ops::Jump{32767}, 4},
        {{0x0C, 0x00, 0x00, 0x80}, ops::IfNLt{-8388608}, 4},
        {{0x1A, 0x01, 0x02, 0x03}, ops::IfStrictNe{0x030201}, 4},
        {{0x65, 0xFF, 0x01}, ops::GetScopeObject{255}, 2},  // one byte, not a u30
        {{0x66, 0x85, 0x02}, ops::GetProperty{{261}}, 3},
        {{0x2C, 0x07}, ops::PushString{{7}}, 2},
        {{0x2D, 0x07}, ops::PushInt{{7}}, 2},
        {{0x2E, 0x07}, ops::PushUint{{7}}, 2},
        {{0x2F, 0x07}, ops::PushDouble{{7}}, 2},
        {{0x31, 0x07}, ops::PushNamespace{{7}}, 2},
        {{0x40, 0x07}, ops::NewFunction{{7}}, 2},
        {{0x58, 0x07}, ops::NewClass{{7}}, 2},
        {{0x5A, 0x07}, ops::NewCatch{{7}}, 2},
        {{0xF1, 0x07}, ops::DebugFile{{7}}, 2},
        {{0xF0, 0x2A}, ops::DebugLine{42}, 2},
        {{0xF2, 0x2A}, ops::BkptLine{42}, 2},
        {{0x41, 0x03}, ops::Call{3}, 2},
        {{0x49, 0x03}, ops::ConstructSuper{3}, 2},
        {{0x56, 0x81, 0x01}, ops::NewArray{129}, 3},
        {{0x44, 0x05, 0x02}, ops::CallStatic{{5}, 2}, 3},
        {{0x46, 0x05, 0x02}, ops::CallProperty{{5}, 2}, 3},
        {{0x4F, 0x05, 0x02}, ops::CallPropVoid{{5}, 2}, 3},
        {{0x43, 0x05, 0x02}, ops::CallMethod{5, 2}, 3},
        {{0x32, 0x04, 0x05}, ops::HasNext2{4, 5}, 3},
        {{0x6C, 0x09}, ops::GetSlot{9}, 2},
        {{0x92, 0x01}, ops::IncLocal{1}, 2},
        {{0xC3, 0x01}, ops::DecLocalI{1}, 2},
        {{0x67, 0x00}, ops::GetOuterScope{0}, 2},
        {{0x08, 0x03}, ops::Kill{3}, 2},
        {{0xA0}, ops::Add{}, 1},
        {{0x47, 0x47}, ops::ReturnVoid{}, 1},
        {{0xEF, 0x01, 0x03, 0x02, 0x00}, ops::Debug{true, {3}, 2}, 5},
        {{0xEF, 0x00, 0x03, 0x02, 0x80, 0x01}, ops::Debug{false, {3}, 2}, 6},  // the extra u30 is read whole
        {{0x1B, 0x05, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00}, ops::LookupSwitch{LookupSwitch{5, {10}}}, 8},
        {{0x1B, 0xFD, 0xFF, 0xFF, 0x02, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0xFF, 0xFF, 0xFF},
         ops::LookupSwitch{LookupSwitch{-3, {1, 2, -1}}},
         14},
    };
    for (const Case& c : cases) {
        size_t consumed = 0;
        auto op = abc_op_decode(c.in, &consumed);
        ASSERT_TRUE(op) << debug_string(c.expected) << ": " << to_string(op.error());
        EXPECT_EQ(*op, c.expected) << debug_string(*op);
        EXPECT_EQ(consumed, c.consumed) << debug_string(c.expected);
    }
}

// The text of the error is compared, so truncation and an illegal opcode cannot be mistaken for
// each other. In the second lookupswitch row a count of 1 asks for two offsets, six bytes, and
// five are there.
TEST(AbcOp, Errors) {
    struct Case {
        Bytes in;
        std::string text;
    };
    const Case cases[] = {
        {{}, "Unexpected end of bytecode"},
        {{0x00}, "Illegal opcode 0x0"},
        {{0x22}, "Illegal opcode 0x22"},
        {{0xF4}, "Illegal opcode 0xf4"},
        {{0xFE}, "Illegal opcode 0xfe"},
        {{0xFF}, "Illegal opcode 0xff"},
        {{0x1B, 0x00, 0x00, 0x00, 0x7F}, "Unexpected end of bytecode"},  // no case offsets follow
        {{0x1B, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x02, 0x00}, "Unexpected end of bytecode"},
        {{0x46, 0x01}, "Unexpected end of bytecode"},  // callproperty without its argument count
        {{0x10, 0x01, 0x02}, "Unexpected end of bytecode"},
        {{0x2C, 0x80}, "Unexpected end of bytecode"},
        {{0xEF, 0x01, 0x03, 0x02}, "Unexpected end of bytecode"},
    };
    for (const Case& c : cases) {
        auto op = abc_op_decode(c.in);
        ASSERT_FALSE(op) << c.text;
        EXPECT_EQ(to_string(op.error()), c.text);
    }
    // The debug form prints the opcode in decimal, 0x22 being 34, while the message above prints
    // it in hexadecimal.
    EXPECT_EQ(debug_string(abc_op_decode({0x22}).error()), "IllegalOpcode { opcode: 34 }");
}

// A body decodes op after op; positions follow the bytes taken.
TEST(AbcOp, SequenceOfOps) {
    Bytes code = {0xD0, 0x30, 0x24, 0x05, 0x11, 0x03, 0x00, 0x00, 0x2C, 0x01, 0x48, 0x47};
    Reader r(code);
    std::vector<size_t> starts;
    std::vector<std::string> names;
    while (!r.empty()) {
        // Taken before the op is read, so it is the position of the opcode byte. The pushbyte at 2
        // has one operand byte, which puts iftrue at 4, and its three offset bytes put pushstring
        // at 8.
        starts.push_back(code.size() - r.remaining());
        auto op = read::read_op(r);
        ASSERT_TRUE(op);
        names.emplace_back(mnemonic(*op));
    }
    EXPECT_EQ(starts, (std::vector<size_t>{0, 1, 2, 4, 8, 10, 11}));
    EXPECT_EQ(names, (std::vector<std::string>{"getlocal", "pushscope", "pushbyte", "iftrue", "pushstring",
                                               "returnvalue", "returnvoid"}));
}

// Fixes the exact text of the debug form, which other tests print in their failure messages. An
// index shows the type of entry it refers to, and an op without operands prints its bare name with
// no braces.
TEST(AbcOp, DisplayForms) {
    EXPECT_EQ(debug_string(Op{ops::GetLocal{2}}), "GetLocal { index: 2 }");
    EXPECT_EQ(debug_string(Op{ops::Jump{-2}}), "Jump { offset: -2 }");
    EXPECT_EQ(debug_string(Op{ops::PushString{{3}}}), "PushString { index: Index<String>(3) }");
    EXPECT_EQ(debug_string(Op{ops::CallProperty{{5}, 2}}),
              "CallProperty { index: Index<Multiname>(5), num_args: 2 }");
    EXPECT_EQ(debug_string(Op{ops::PushByte{0xFF}}), "PushByte { value: 255 }");
    EXPECT_EQ(debug_string(Op{ops::Nop{}}), "Nop");
    EXPECT_EQ(debug_string(Op{ops::LookupSwitch{LookupSwitch{5, {10, -3}}}}),
              "LookupSwitch { default_offset: 5, case_offsets: [10, -3] }");
    EXPECT_EQ(debug_string(Op{ops::Debug{true, {3}, 2}}),
              "Debug { is_local_register: true, register_name: Index<String>(3), register: 2 }");
    EXPECT_EQ(mnemonic(Op{ops::ConvertS{}}), "convert_s");
    // A register below 4 also has a one-byte encoding, yet opcode() reports the long form, because
    // the decoded op does not record which encoding it came from.
    EXPECT_EQ(opcode(Op{ops::SetLocal{3}}), 0x63);
    // Copies of a lookupswitch own their own offsets.
    Op a = ops::LookupSwitch{LookupSwitch{1, {2}}};
    Op b = a;
    // If the two ops shared one set of offsets, this push would show up in a and its size would be
    // 2.
    b.get<ops::LookupSwitch>().lookupswitch->case_offsets.push_back(3);
    EXPECT_EQ(a.get<ops::LookupSwitch>().lookupswitch->case_offsets.size(), 1u);
}

// An op is a 16-byte record; only lookupswitch owns memory, and assignments
// between kinds take it along or free it (ASan checks the leaks and double frees).
TEST(AbcOp, CopyAndMoveAcrossKinds) {
    EXPECT_EQ(sizeof(Op), 16u);
    // One op with a plain operand, one that owns memory and one with several fields, so that the
    // assignments below cross between owning and non-owning kinds in both directions.
    std::vector<Op> ops = {ops::GetLocal{1}, ops::LookupSwitch{LookupSwitch{1, {2, 3}}},
                           ops::Debug{true, {3}, 2}};
    std::vector<Op> copy = ops;
    EXPECT_EQ(copy, ops);
    Op moved = std::move(copy[1]);
    EXPECT_EQ(moved, ops[1]);
    // copy[1] has just been moved from, so this overwrites an emptied lookupswitch with a plain
    // op.
    copy[1] = ops[0];
    EXPECT_EQ(copy[1], Op{ops::GetLocal{1}});
    // Here a plain op takes on a lookupswitch by copy, which needs offsets of its own, since
    // copy[0] and moved are destroyed separately.
    copy[0] = moved;
    EXPECT_EQ(copy[0].get<ops::LookupSwitch>().lookupswitch->case_offsets, (std::vector<int32_t>{2, 3}));
    // Replacing a whole lookupswitch with an op that owns nothing must free the offsets at this
    // point. Afterwards get_if must no longer see the old kind.
    copy[0] = ops::Nop{};
    EXPECT_EQ(copy[0].get_if<ops::LookupSwitch>(), nullptr);
    // Both ops hold the operand 1, so equality has to compare the kind as well as the operands.
    EXPECT_NE(Op{ops::GetLocal{1}}, Op{ops::SetLocal{1}});
    EXPECT_NE(Op{ops::GetLocal{1}}, Op{ops::GetLocal{2}});
    EXPECT_EQ(mnemonic(OpCode::GetLocal), "getlocal");
}

// A lookupswitch that was moved from may still be copied, assigned and compared
// (containers copy such leftovers); the copies are moved-from too.
TEST(AbcOp, MovedFromLookupSwitchCopies) {
    Op source = ops::LookupSwitch{LookupSwitch{4, {5, 6}}};
    Op taken = std::move(source);
    Op copy = source;  // NOLINT(bugprone-use-after-move): the leftover is what is tested
    // Both sides hold a null pointer here, so comparison has to cope with null before it looks at
    // any offsets. The next check compares null against a whole lookupswitch, which must be
    // unequal.
    EXPECT_EQ(copy, source);
    EXPECT_NE(copy, taken);
    EXPECT_EQ(copy.get<ops::LookupSwitch>().lookupswitch.get(), nullptr);
    Op assigned = ops::GetLocal{1};
    assigned = source;
    // The kind survives the move although the pointer is null, so code that sees a lookupswitch
    // kind cannot conclude that its offsets are there.
    EXPECT_EQ(assigned.kind(), OpCode::LookupSwitch);
    // A moved-from op takes a whole one again.
    assigned = taken;
    EXPECT_EQ(assigned.get<ops::LookupSwitch>().lookupswitch->case_offsets, (std::vector<int32_t>{5, 6}));
    // The assignment above was a copy, so taken still holds its own default offset and cases.
    EXPECT_EQ(taken.get<ops::LookupSwitch>().lookupswitch->default_offset, 4);
}

}  // namespace
}  // namespace vindle::swf::avm2
