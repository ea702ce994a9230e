// The AVM1 action reader: header and body lengths, re-synchronisation after a
// length mismatch, every body layout, and the lenient cases that decode rather
// than fail.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "swf/avm1/read.hpp"
#include "swf/error.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle::swf::avm1 {
namespace {

using tests::Bytes;
using tests::SwfBuilder;

// Captures the warnings of the "swf::avm1::read" target during a test.
class Warnings {
public:
    // The ring keeps the last 64 messages; older ones are overwritten. The sink is added to the
    // logger's existing ones, so normal output goes on.
    Warnings() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)) {
        // The bare message, without time or level, lets tests compare whole strings.
        sink_->set_pattern("%v");
        read_log().sinks().push_back(sink_);
    }
    // Removes just this sink, found by pointer. Left in place, it would stay attached to the
    // shared logger and go on collecting messages from later tests.
    ~Warnings() { std::erase(read_log().sinks(), sink_); }
    std::vector<std::string> all() const {
        auto lines = sink_->last_formatted();
        // The formatter ends each message with the platform's line ending, "\n" or "\r\n", which
        // would break exact comparison.
        for (auto& l : lines)
            while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        return lines;
    }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

// One action with its length field (for opcodes from 0x80) and body.
Bytes act(uint8_t op, const Bytes& body = {}) {
    SwfBuilder b;
    b.u8(op);
    // Below 0x80 an action has no length field, so a body passed for such an opcode is ignored.
    // The length is 16 bits wide, so a body must stay below 65536 bytes for the field to match it.
    if (op >= 0x80) b.u16(static_cast<uint16_t>(body.size())).bytes(body);
    return b.take();
}

// Joins actions with bytes that lie outside a declared body, such as function code, try blocks or
// the action that follows.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Turns a byte view into a string that can be compared with a literal. A literal compared this way
// ends at its first NUL, so the expected code bytes contain no zero.
std::string text(std::span<const uint8_t> s) { return std::string(s.begin(), s.end()); }

// Moving a Decoded moves the pointer and leaves the buffer in place, so the views stay valid for
// as long as the Decoded lives. Assigning a new result to the same variable frees the old buffer
// and replaces the action, so references taken earlier must not be used after that.
struct Decoded {
    std::unique_ptr<Bytes> bytes;  // the decoded action's views point into these
    ActionResult result;
    size_t consumed;
    std::vector<std::string> warnings;
};

// Decodes the first action of the input and records where the reader stopped. The warnings sink is
// attached before reading and detached on return, so the list belongs to this one action.
Decoded decode(const Bytes& input) {
    Warnings w;
    auto bytes = std::make_unique<Bytes>(input);
    Reader r(*bytes, 8);
    auto result = read_action(r);
    // Measured before the buffer is moved into the result. It is taken for failed actions too,
    // since the position after a failure is part of what the tests check.
    size_t consumed = bytes->size() - r.remaining();
    return Decoded{std::move(bytes), std::move(result), consumed, w.all()};
}

// Returns the action as a T, or reports a failure and returns a default-made T so that the caller
// can go on with its other checks. The reference points into d: with a temporary Decoded it is
// good until the end of the full expression, so tests that keep a reference or read views later
// hold the Decoded in a variable.
template <typename T>
const T& as(const Decoded& d) {
    EXPECT_TRUE(d.result.has_value()) << (d.result ? "" : to_string(d.result.error()));
    const T* p = d.result ? d.result->template get_if<T>() : nullptr;
    if (p == nullptr) {
        ADD_FAILURE() << "wrong action " << (d.result ? action_name(*d.result) : "error");
        // Static because the returned reference has to outlive this call.
        static const T empty{};
        return empty;
    }
    return *p;
}

// --- Headers, lengths and failures ----------------------------------------

struct HeaderCase {
    const char* name;
    Bytes bytes;
    // Either an action name or an error text.
    bool ok;
    std::string expected;
    // Position after the action, counted from the start of the input, whether it decoded or
    // failed.
    size_t consumed;
    // The exact list in order; an empty one asserts that nothing was logged.
    std::vector<std::string> warnings;
};

class HeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderTest, DecodesOrFailsAndResynchronises) {
    const auto& c = GetParam();
    auto d = decode(c.bytes);
    // Stops the test on a mismatch, because the next step reads either the action or the error and
    // the other one is not there.
    ASSERT_EQ(d.result.has_value(), c.ok);
    if (c.ok)
        EXPECT_EQ(action_name(*d.result), c.expected);
    else
        EXPECT_EQ(to_string(d.result.error()), c.expected);
    EXPECT_EQ(d.consumed, c.consumed);
    EXPECT_EQ(d.warnings, c.warnings);
}

// The action's display name follows this prefix. The Push and ConstantPool tests below use it as
// well.
const std::string MISMATCH = "Length mismatch in AVM1 action: ";

// After a complete header the reader ends at the declared end, whichever side it missed it on.
// GotoFrame needs two bytes: with length 3 it skips one more and stops at 3 + 3 = 6, with length 1
// it reads both and steps back to 3 + 1 = 4. Both cases warn. An incomplete length leaves just the
// opcode consumed, and a length past the input ends at the input's end. With adds its block to the
// action: 3 + 2 + 5 = 10.
INSTANTIATE_TEST_SUITE_P(
    Avm1, HeaderTest,
    ::testing::Values(
        HeaderCase{"empty", {}, false, "incomplete action header", 0, {}},
        HeaderCase{"lone_push_byte", {0x96}, false, "incomplete action header", 1, {}},
        HeaderCase{"one_length_byte", {0x96, 0x01}, false, "incomplete action header", 1, {}},
        HeaderCase{"stop", {0x07, 0x06}, true, "Stop", 1, {}},
        HeaderCase{"unassigned_short", {0x01, 0x07}, true, "Unknown(1)", 1, {}},
        HeaderCase{"unassigned_long", {0xA0, 0x02, 0x00, 0xAA, 0xBB, 0x07}, true, "Unknown(160)", 5, {}},
        HeaderCase{"unassigned_truncated",
                   {0xA0, 0x05, 0x00, 0xAA},
                   false,
                   "unterminated action Unknown(160)",
                   4,
                   {MISMATCH + "Unknown(160)"}},
        HeaderCase{"extra_byte_skipped",
                   {0x81, 0x03, 0x00, 0x05, 0x00, 0xFF, 0x07},
                   true,
                   "GotoFrame",
                   6,
                   {MISMATCH + "GotoFrame"}},
        HeaderCase{"field_past_declared_length",
                   {0x81, 0x01, 0x00, 0x05, 0x00, 0x07},
                   true,
                   "GotoFrame",
                   4,
                   {MISMATCH + "GotoFrame"}},
        HeaderCase{"field_truncated",
                   {0x81, 0x02, 0x00, 0x05},
                   false,
                   "unterminated action GotoFrame",
                   4,
                   {MISMATCH + "GotoFrame"}},
        HeaderCase{
            "call_with_body", {0x9E, 0x02, 0x00, 0x01, 0x02, 0x07}, true, "Call", 5, {MISMATCH + "Call"}},
        HeaderCase{"push_truncated_int",
                   {0x96, 0x05, 0x00, 0x07, 0x01, 0x00},
                   false,
                   "unterminated action Push",
                   6,
                   {MISMATCH + "Push"}},
        HeaderCase{"unterminated_string",
                   {0x8C, 0x02, 0x00, 'a', 'b'},
                   false,
                   "unterminated action GotoLabel",
                   5,
                   {MISMATCH + "GotoLabel"}},
        HeaderCase{"try_short_skipped",
                   cat({{0x8F, 0x06, 0x00}, Bytes(6, 0xEE), {0x07}}),
                   true,
                   "Try",
                   9,
                   {MISMATCH + "Try"}},
        HeaderCase{"with_covers_block",
                   cat({{0x94, 0x02, 0x00, 0x05, 0x00}, Bytes(5, 0x07), {0x06}}),
                   true,
                   "With",
                   10,
                   {}},
        HeaderCase{"define_function_body_short",
                   {0x9B, 0x05, 0x00, 'f', 0x00, 0x00, 0x00, 0x0A, 0x00, 1, 2, 3, 4},
                   false,
                   "unterminated action DefineFunction",
                   13,
                   {MISMATCH + "DefineFunction"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Avm1Read, EveryByteDecodesWithItsName) {
    // An int counter, since a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int op = 0; op < 256; ++op) {
        Bytes bytes = {static_cast<uint8_t>(op)};
        // Long actions get a declared length of zero, so the header is complete and any failure
        // comes from the fields.
        if (op >= 0x80) bytes.insert(bytes.end(), {0x00, 0x00});
        Reader r(bytes, 8);
        Warnings w;
        auto a = read_action(r);
        // Actions with an empty body either decode or run out of field bytes.
        std::string name = opcode_display(static_cast<uint8_t>(op));
        if (a) {
            EXPECT_EQ(action_name(*a), name);
            EXPECT_EQ(action_opcode(*a), op);
        } else {
            EXPECT_EQ(to_string(a.error()), "unterminated action " + name);
        }
        // Holds for both outcomes: a failed action must also leave the reader at its declared end,
        // here the end of the input.
        EXPECT_TRUE(r.empty()) << name;
    }
}

TEST(Avm1Read, FailedActionLetsTheCallerGoOn) {
    // The target of GetUrl runs into the next action and finds no NUL: the action
    // fails, and the position moves back to its declared end.
    Bytes bytes = cat({{0x83, 0x02, 0x00, 'u', 0x00}, {0x07}, {'x'}});
    Reader r(bytes, 8);
    auto first = read_action(r);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error(), (Avm1ParseError{0x83, {}}));
    // The general error type puts its own prefix before the text. The message names the action,
    // not the field that ran out.
    EXPECT_EQ(Error(first.error()).to_string(), "Error parsing AVM1 bytecode: unterminated action GetUrl");
    auto next = read_action(r);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->kind(), OpCode::Stop);
}

TEST(Avm1Read, UnknownKeepsItsData) {
    auto d = decode({0xA0, 0x02, 0x00, 0xAA, 0xBB});
    const auto& u = as<actions::Unknown>(d);
    EXPECT_EQ(u.opcode, 0xA0);
    EXPECT_EQ(debug_string(u), "Unknown { opcode: 160, data: [170, 187] }");  // views d's bytes
    // Opcode 1 lies below 0x80 and so has no length field, which leaves it no data to keep.
    EXPECT_TRUE(as<actions::Unknown>(decode({0x01})).data.empty());
}

// --- Push ------------------------------------------------------------------

TEST(Avm1Read, PushDecodesEveryValueType) {
    SwfBuilder b;
    // Each value is a type byte followed by its payload; types 2 and 3 have none. The first
    // boolean is stored as 2 and must still read as true, so the test is for nonzero rather than
    // for 1.
    b.u8(0).str("hi").u8(1).f32(1.5f).u8(2).u8(3).u8(4).u8(7).u8(5).u8(2).u8(5).u8(0);
    // A double is stored with its high 32-bit word first, each word little-endian. 1.0 is
    // 0x3FF0000000000000, so the bytes are 00 00 F0 3F for the high word and then four zeros.
    b.u8(6).bytes({0x00, 0x00, 0xF0, 0x3F, 0x00, 0x00, 0x00, 0x00});
    b.u8(6).bytes({0x00, 0x00, 0x00, 0xC0, 0x01, 0x00, 0x00, 0x00});  // -2 plus one ulp in the low word
    // Types 8 and 9 both give a ConstantPool value and differ in index width: 200 fits one byte,
    // 300 needs two.
    b.u8(7).i32(-5).u8(8).u8(200).u8(9).u16(300);
    auto d = decode(act(0x96, b.take()));
    const auto& p = as<actions::Push>(d);
    // The expected value is built from its bit pattern. Its low word is 1, so a reader that
    // dropped or misplaced that word would fail here, while 1.0 with its zero low word would not
    // reveal a dropped one.
    uint64_t bits = 0xC000000000000001ULL;
    double low_word;
    std::memcpy(&low_word, &bits, 8);
    std::vector<Value> expected = {values::Str{SwfStr::from_text("hi")},
                                   values::Float{1.5f},
                                   values::Null{},
                                   values::Undefined{},
                                   values::Register{7},
                                   values::Bool{true},
                                   values::Bool{false},
                                   values::Double{1.0},
                                   values::Double{low_word},
                                   values::Int{-5},
                                   values::ConstantPool{200},
                                   values::ConstantPool{300}};
    EXPECT_EQ(p.values.to_vector(), expected);
    EXPECT_TRUE(d.warnings.empty());
}

TEST(Avm1Read, PushEdgeCases) {
    // A zero-length body is a valid Push of nothing, not an error.
    EXPECT_TRUE(as<actions::Push>(decode({0x96, 0x00, 0x00})).values.empty());

    auto d = decode({0x96, 0x09, 0x00, 0x06, 0x00, 0x00, 0xF0, 0x3F, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(as<actions::Push>(d).values.to_vector(), std::vector<Value>{values::Double{1.0}});

    // An unknown type byte is skipped with a warning; the next byte is a new type.
    d = decode({0x96, 0x06, 0x00, 0x0A, 0x07, 0x01, 0x00, 0x00, 0x00});
    EXPECT_EQ(as<actions::Push>(d).values.to_vector(), std::vector<Value>{values::Int{1}});
    EXPECT_EQ(d.warnings, std::vector<std::string>{"Invalid value type in ActionPush: 10"});

    // A trailing unknown type byte ends the list without failing.
    d = decode({0x96, 0x03, 0x00, 0x02, 0x03, 0xFF});
    EXPECT_EQ(as<actions::Push>(d).values.to_vector(),
              (std::vector<Value>{values::Null{}, values::Undefined{}}));
    EXPECT_EQ(d.warnings, std::vector<std::string>{"Invalid value type in ActionPush: 255"});

    // A value that runs past the declared end is kept; the position moves back to the end.
    d = decode({0x96, 0x02, 0x00, 0x07, 0x01, 0x00, 0x00, 0x00});
    EXPECT_EQ(as<actions::Push>(d).values.to_vector(), std::vector<Value>{values::Int{1}});
    // Three header bytes plus the declared two. The integer took five bytes, so the last three it
    // used are left to be read again as the next action.
    EXPECT_EQ(d.consumed, 5u);
    EXPECT_EQ(d.warnings, std::vector<std::string>{MISMATCH + "Push"});
}

// --- Constant pool -----------------------------------------------------------

TEST(Avm1Read, ConstantPoolShorterThanItsCount) {
    // The count promises three strings and the input holds two. The list ends where the input ends
    // and the action still succeeds. The next test has bytes after the body and shows that the
    // body's end alone does not stop the list.
    auto d = decode({0x88, 0x06, 0x00, 0x03, 0x00, 'a', 0x00, 'b', 0x00});
    const auto& pool = as<actions::ConstantPool>(d);
    ASSERT_EQ(pool.strings.size(), 2u);
    EXPECT_EQ(pool.strings[0], "a");
    EXPECT_EQ(pool.strings[1], "b");
    // The strings fill the declared six bytes exactly, so a short pool by itself causes no
    // warning.
    EXPECT_TRUE(d.warnings.empty());
    EXPECT_EQ(d.consumed, 9u);
}

TEST(Avm1Read, ConstantPoolCountTakesStringsBeyondTheBody) {
    // Count 2 with one string in the body: the next action's bytes up to a NUL
    // become the second string, then the position moves back to the body end.
    Bytes bytes = {0x88, 0x04, 0x00, 0x02, 0x00, 'a', 0x00, 0x07, 0x00};
    auto d = decode(bytes);
    const auto& pool = as<actions::ConstantPool>(d);
    ASSERT_EQ(pool.strings.size(), 2u);
    EXPECT_EQ(pool.strings[1], "\x07");
    // Three header bytes plus the declared four, although the second string was read up to
    // position 9.
    EXPECT_EQ(d.consumed, 7u);
    EXPECT_EQ(d.warnings, std::vector<std::string>{MISMATCH + "ConstantPool"});

    EXPECT_FALSE(decode({0x88, 0x01, 0x00, 0x02}).result);  // the count itself is missing
    // A huge count over a tiny body allocates only for what the input can hold.
    EXPECT_TRUE(as<actions::ConstantPool>(decode({0x88, 0x02, 0x00, 0xFF, 0xFF})).strings.empty());
}

// --- Functions -----------------------------------------------------------------

TEST(Avm1Read, DefineFunctionCoversItsBody) {
    SwfBuilder b;
    // The last field is the code size. The code itself follows the action and is not counted in
    // its length field, so it is appended outside act().
    b.str("f").u16(2).str("x").str("y").u16(2);
    Bytes bytes = cat({act(0x9B, b.take()), {0x07, 0x3E}, {0x06}});
    Warnings w;
    Reader r(bytes, 8);
    auto a = read_action(r);
    ASSERT_TRUE(a);
    const auto& f = a->get<actions::DefineFunction>();
    EXPECT_EQ(f.name, "f");
    ASSERT_EQ(f.params.size(), 2u);
    EXPECT_EQ(f.params[1], "y");
    EXPECT_EQ(text(f.actions), "\x07\x3E");
    EXPECT_TRUE(w.all().empty());
    // Reading Play next proves that the position moved past the two code bytes; otherwise the Stop
    // inside the function would come first.
    auto next = read_action(r);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->kind(), OpCode::Play);
}

TEST(Avm1Read, DefineFunction2FieldsAndFlags) {
    SwfBuilder b;
    // Each parameter is stored as a register byte and then a name, while FunctionParam lists the
    // name first. The second parameter has register 0.
    b.str("g").u16(2).u8(4).u16(0xFFFF).u8(1).str("a").u8(0).str("b").u16(1);
    Bytes bytes = cat({act(0x8E, b.take()), {0x3E}});
    auto d = decode(bytes);
    const auto& f = as<actions::DefineFunction2>(d);
    EXPECT_EQ(f.name, "g");
    EXPECT_EQ(f.register_count, 4);
    // All sixteen bits were set in the input; the reader keeps the low nine and drops the rest.
    EXPECT_EQ(f.flags.bits, 0x01FF);
    EXPECT_TRUE(f.flags.contains(FunctionFlags::PRELOAD_GLOBAL));
    EXPECT_EQ(f.params.to_vector(),
              (std::vector<FunctionParam>{{SwfStr::from_text("a"), 1}, {SwfStr::from_text("b"), 0}}));
    EXPECT_EQ(text(f.actions), "\x3E");
    EXPECT_EQ(d.consumed, bytes.size());
    EXPECT_TRUE(d.warnings.empty());
}

TEST(Avm1Read, FunctionsFailOnMissingPieces) {
    struct Case {
        const char* name;
        uint8_t op;
        Bytes body;
    };
    // Each body ends inside or just before the named piece. In "missing param count" one of the
    // two count bytes is there, and in "body too long" the code size is 3 with one byte of code
    // left.
    const Case cases[] = {
        {"unterminated name", 0x9B, {'f'}},
        {"missing param count", 0x9B, {'f', 0x00, 0x01}},
        {"unterminated param", 0x9B, {'f', 0x00, 0x01, 0x00, 'x'}},
        {"missing code size", 0x9B, {'f', 0x00, 0x00, 0x00}},
        {"missing flags", 0x8E, {'g', 0x00, 0x00, 0x00, 0x00, 0x01}},
        {"missing param register", 0x8E, {'g', 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}},
        {"body too long", 0x8E, {'g', 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x07}},
    };
    for (const auto& c : cases) {
        auto bytes = act(c.op, c.body);
        auto d = decode(bytes);
        ASSERT_FALSE(d.result) << c.name;
        // The error carries the opcode, so a caller can tell which action failed without going
        // back to the input.
        EXPECT_EQ(d.result.error().opcode, c.op) << c.name;
        // The declared length reaches the end of the input, so a failure leaves nothing unread.
        EXPECT_EQ(d.consumed, bytes.size()) << c.name;
    }
}

// --- Try -----------------------------------------------------------------------

TEST(Avm1Read, TryBlocks) {
    // Catch in a register, with finally: the three blocks follow the fields.
    SwfBuilder b;
    // Bit 0 flags a catch block, bit 1 a finally block, and bit 2 a register in place of a catch
    // name. Then come the try, catch and finally sizes, 2, 1 and 1, and register 3.
    b.u8(0x07).u16(2).u16(1).u16(1).u8(3);
    Bytes bytes = cat({act(0x8F, b.take()), {0x07, 0x07, 0x2A, 0x06}, {0x00}});
    auto d = decode(bytes);
    const auto& t = as<actions::Try>(d);
    EXPECT_EQ(text(t.try_body()), "\x07\x07");
    ASSERT_TRUE(t.catch_body());
    EXPECT_EQ(t.catch_body()->first, CatchVar{catch_var::Register{3}});
    EXPECT_EQ(text(t.catch_body()->second), "\x2A");
    ASSERT_TRUE(t.finally_body());
    EXPECT_EQ(text(*t.finally_body()), "\x06");
    // The zero byte added at the end is not part of the action, so stopping one short of the input
    // shows that the three sizes were added up correctly.
    EXPECT_EQ(d.consumed, bytes.size() - 1);
    EXPECT_TRUE(d.warnings.empty());

    // Catch by name with neither block flagged: the name is read and both blocks skipped.
    SwfBuilder b2;
    b2.u8(0x00).u16(1).u16(1).u16(1).str("e");
    bytes = cat({act(0x8F, b2.take()), {0x07, 0x2A, 0x06}, {0x00}});
    d = decode(bytes);
    const auto& t2 = as<actions::Try>(d);
    EXPECT_EQ(text(t2.try_body()), "\x07");
    EXPECT_FALSE(t2.catch_body());
    EXPECT_FALSE(t2.finally_body());
    // The sizes count even when the flags are clear: the two unflagged blocks are stepped over, or
    // their bytes would run as actions.
    EXPECT_EQ(d.consumed, bytes.size() - 1);

    // Catch flagged by name.
    SwfBuilder b3;
    b3.u8(0x01).u16(0).u16(0).u16(0).str("err");
    d = decode(act(0x8F, b3.take()));
    // The catch block has size zero and is still present, because presence follows the flag and
    // not the size.
    ASSERT_TRUE(as<actions::Try>(d).catch_body());
    EXPECT_EQ(as<actions::Try>(d).catch_body()->first, CatchVar{catch_var::Var{SwfStr::from_text("err")}});

    // Too short for its fields: an empty Try, nothing read.
    d = decode({0x8F, 0x00, 0x00});
    EXPECT_TRUE(as<actions::Try>(d).try_body().empty());
    EXPECT_EQ(d.consumed, 3u);
    // With length 0 the reader already stands at the declared end. The table's six-byte Try, one
    // short of the seven its flags and sizes take, does warn because those bytes have to be
    // skipped.
    EXPECT_TRUE(d.warnings.empty());

    // Blocks longer than the input fail the action.
    SwfBuilder b4;
    // The sizes add up to 1 + 0 + 9 = 10 bytes and one is there. The finally block is not flagged,
    // yet its size is enough to fail the action.
    b4.u8(0x00).u16(1).u16(0).u16(9).str("e");
    bytes = cat({act(0x8F, b4.take()), {0x07}});
    d = decode(bytes);
    ASSERT_FALSE(d.result);
    EXPECT_EQ(to_string(d.result.error()), "unterminated action Try");
    EXPECT_EQ(d.consumed, bytes.size());
}

// --- Branches and the small bodies ----------------------------------------------

TEST(Avm1Read, BranchOffsetsAreSigned) {
    // Offsets are little-endian 16-bit values in two's complement: FE FF is 0xFFFE, which is -2,
    // and 00 80 is 0x8000, the lowest possible offset.
    EXPECT_EQ(as<actions::Jump>(decode({0x99, 0x02, 0x00, 0xFE, 0xFF})).offset, -2);
    EXPECT_EQ(as<actions::If>(decode({0x9D, 0x02, 0x00, 0x00, 0x80})).offset, -32768);
    EXPECT_EQ(as<actions::If>(decode({0x9D, 0x02, 0x00, 0xFF, 0x7F})).offset, 32767);
}

TEST(Avm1Read, GetUrl2Flags) {
    struct Case {
        uint8_t byte;
        uint8_t flags;
        bool warns;
    };
    // The low two bits hold the method, and 3 is invalid: it becomes 0 with a warning. Bits 2 to 5
    // are dropped silently. So 0xFF turns into 0xC0, 0x3D into 0x01, and 0xC2 stays as it is.
    const Case cases[] = {{0x03, 0x00, true}, {0xFF, 0xC0, true}, {0x3D, 0x01, false}, {0xC2, 0xC2, false}};
    for (const auto& c : cases) {
        auto d = decode({0x9A, 0x01, 0x00, c.byte});
        EXPECT_EQ(as<actions::GetUrl2>(d).flags.bits, c.flags) << int(c.byte);
        EXPECT_EQ(d.warnings.size(), c.warns ? 1u : 0u) << int(c.byte);
        if (c.warns) {
            EXPECT_EQ(d.warnings[0], "Invalid SendVarsMethod in GetUrl2, defaulting to None");
        }
    }
    // The method is read from the low two bits alone, so the top bit of 0x82 does not disturb it.
    EXPECT_EQ(as<actions::GetUrl2>(decode({0x9A, 0x01, 0x00, 0x82})).flags.method(), SendVarsMethod::Post);
}

TEST(Avm1Read, SmallBodies) {
    auto dg = decode(act(0x83, {'u', 0, 't', 0}));
    const auto& g = as<actions::GetUrl>(dg);
    EXPECT_EQ(g.url, "u");
    EXPECT_EQ(g.target, "t");
    EXPECT_EQ(as<actions::StoreRegister>(decode({0x87, 0x01, 0x00, 0x09})).register_index, 9);
    // Copied out of the temporary result, which is fine for a record of plain numbers. The
    // string-bearing actions here keep their Decoded in a variable, because their fields view its
    // bytes.
    auto w = as<actions::WaitForFrame>(decode({0x8A, 0x03, 0x00, 0x02, 0x01, 0x05}));
    EXPECT_EQ(w.frame, 0x0102);
    EXPECT_EQ(w.num_actions_to_skip, 5);
    EXPECT_EQ(as<actions::WaitForFrame2>(decode({0x8D, 0x01, 0x00, 0x04})).num_actions_to_skip, 4);
    auto dt = decode(act(0x8B, {'m', 'c', 0}));
    EXPECT_EQ(as<actions::SetTarget>(dt).target, "mc");
    auto dl = decode(act(0x8C, {'l', 0}));
    EXPECT_EQ(as<actions::GotoLabel>(dl).label, "l");

    // Bit 0 is the play flag and bit 1 says that a scene offset follows, so 0x03 is followed by 10
    // 00, which is 16.
    auto f2 = as<actions::GotoFrame2>(decode({0x9F, 0x03, 0x00, 0x03, 0x10, 0x00}));
    EXPECT_TRUE(f2.set_playing);
    EXPECT_EQ(f2.scene_offset, 16);
    // Both low bits of 0xFC are clear: no offset is read, it stays 0, and the higher bits have no
    // effect.
    auto f2b = as<actions::GotoFrame2>(decode({0x9F, 0x01, 0x00, 0xFC}));
    EXPECT_FALSE(f2b.set_playing);
    EXPECT_EQ(f2b.scene_offset, 0);
}

TEST(Avm1Read, WithBlockIsPartOfTheAction) {
    // The body's two bytes hold the block size, 5, and the block lies after the declared length.
    // Its bytes must be passed over, or the next read would start at the 1 and not at Stop.
    Bytes bytes = cat({{0x94, 0x02, 0x00, 0x05, 0x00}, {1, 2, 3, 4, 5}, {0x07}});
    Reader r(bytes, 8);
    auto a = read_action(r);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->get<actions::With>().actions.size(), 5u);
    auto next = read_action(r);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->kind(), OpCode::Stop);
}

// --- Debug text ------------------------------------------------------------------

TEST(Avm1Read, DebugTextShowsTheOperands) {
    struct Case {
        Bytes bytes;
        std::string text;
    };
    // Strings are quoted and numbers are decimal, so data byte 0xAA shows as 170. Function code
    // appears as a byte count, not as its contents.
    const Case cases[] = {
        {{0x07}, "Stop"},
        {{0x81, 0x02, 0x00, 0x05, 0x00}, "GotoFrame { frame: 5 }"},
        {act(0x83, {'u', 0, 't', 0}), "GetUrl { url: \"u\", target: \"t\" }"},
        {{0x99, 0x02, 0x00, 0xFE, 0xFF}, "Jump { offset: -2 }"},
        {act(0x96, {0x00, 'a', 0x00, 0x07, 0x01, 0x00, 0x00, 0x00, 0x03, 0x08, 0x02}),
         "Push { values: [Str(\"a\"), Int(1), Undefined, ConstantPool(2)] }"},
        {act(0x88, {0x02, 0x00, 'a', 0x00, 'b', 0x00}), "ConstantPool { strings: [\"a\", \"b\"] }"},
        {act(0x9B, {'f', 0x00, 0x01, 0x00, 'x', 0x00, 0x00, 0x00}),
         "DefineFunction { name: \"f\", params: [\"x\"], actions: [0 bytes] }"},
        {{0xA0, 0x01, 0x00, 0xAA}, "Unknown { opcode: 160, data: [170] }"},
    };
    for (const auto& c : cases) {
        auto d = decode(c.bytes);
        ASSERT_TRUE(d.result) << c.text;
        EXPECT_EQ(debug_string(*d.result), c.text);
    }
}

TEST(Avm1Read, ActionsAreSmallPlainRecords) {
    // Decoding allocates nothing: the lists are views walked on demand, and a
    // copied action walks the same bytes.
    auto d = decode(act(0x96, {0x07, 0x01, 0x00, 0x00, 0x00, 0x07, 0x02, 0x00, 0x00, 0x00}));
    ASSERT_TRUE(d.result);
    // The copy shares the buffer owned by d, so d has to outlive it.
    Action copy = *d.result;
    EXPECT_EQ(copy.get<actions::Push>().values.size(), 2u);
    // Values have different lengths, so reaching index 1 means walking over the first one, a type
    // byte and four bytes of integer.
    EXPECT_EQ(copy.get<actions::Push>().values[1], Value{values::Int{2}});
    // Asking for another kind gives null and not a failure, which is what as() relies on to report
    // a wrong action.
    EXPECT_EQ(copy.get_if<actions::Jump>(), nullptr);
    EXPECT_EQ(copy.get_if<actions::Unknown>(), nullptr);
    EXPECT_TRUE(copy.known());
}

}  // namespace
}  // namespace vindle::swf::avm1
