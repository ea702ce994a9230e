#pragma once
// Pre-decoded code blocks: a block that runs more than once (or loops) is kept as
// a flat list of ops whose cheap actions are ready to run, whose Push operands are
// parsed and whose jumps know the index of their target op. `DecodedCache` keeps
// them per code block without keeping the movies alive.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/avm1/object.hpp"
#include "core/avm1/property_map.hpp"
#include "core/avm1/value.hpp"
#include "core/movie/tag_utils.hpp"
#include "core/movie/xml.hpp"
#include "swf/avm1/read.hpp"

namespace vindle::avm1 {

// "No op" and "no position".
inline constexpr uint32_t NO_INDEX = 0xFFFFFFFF;

// A StoreRegister whose next op is a Pop (the pair can run as one move).
inline constexpr uint32_t STORE_THEN_POP = 1;

// A comparison followed by Not and If (CompareIf: the branch is taken when the
// comparison is false).
inline constexpr uint32_t COMPARE_NOT = 1;

enum class OpKind : uint8_t {
    Simple = 0,
    StoreRegister = 1,
    Push = 2,
    Jump = 3,
    If = 4,
    Other = 5,
    // Single-byte actions the loop runs itself for their common operands, and
    // through the general action otherwise (`small` keeps the opcode).
    Add2,
    Subtract,
    Multiply,
    Modulo,
    Less2,
    Greater,
    Equals2,
    StrictEquals,
    Not,
    Increment,
    Decrement,
    Pop,
    PushDuplicate,
    GetMember,
    SetMember,
    // A comparison (`small`) whose If follows, with a Not between when `second`
    // is COMPARE_NOT; `first` is the If's op index. The ops after it stay in
    // the list (jumps land on them, and the comparison alone runs them).
    CompareIf,
    // A Push of one value (`first` is its index): a register (`small`), a
    // number (its value made at decoding) or a string.
    PushRegister,
    PushNumber,
    PushString,
    // A one-value Push of a number (`first`) or a local register (`small`)
    // whose next op is arithmetic on two numbers (its opcode in `second`), and
    // two one-register Pushes in a row (the second register in `second`). The
    // next op stays in the list, as for CompareIf.
    PushNumberThenArithmetic,
    PushRegisterThenArithmetic,
    PushTwoRegisters,
    // A member of a local register's object read by name: a one-register Push
    // (`small`), a one-string Push (its value index in `first`) and GetMember
    // (its op index in `second`); or one Push of the register and the string
    // followed by GetMember (TwoValuePushThenGetMember, the string's value
    // index in `first`, GetMember the next op). The later ops stay in the list.
    PushRegisterStringThenGetMember,
    TwoValuePushThenGetMember,
    // A one-register Push (`small`) that steps the register and leaves the stack
    // as it was: Increment or Decrement, StoreRegister of the same register and
    // Pop, with PushDuplicate before the step and a second Pop after (a
    // post-increment whose value is dropped) or neither. `first` is the index of
    // the last Pop; `second` holds the step's opcode and, above its byte, the
    // count of actions after the Push. The later ops stay in the list.
    StepRegister,
    // Two one-register Pushes (`small`, then the low byte of `second`) whose
    // comparison and If follow (a CompareIf, its op index in `first`): the
    // branch taken on the two registers' numbers without pushing them. Above
    // its byte `second` holds the count of actions after the first Push up to
    // the If. The later ops stay in the list.
    TwoRegistersCompareIf,
    // Literals: the loop takes the values off the stack itself when the count
    // is a whole number the stack holds (and, for an object, every name is a
    // string), and runs the general action otherwise.
    InitArray,
    InitObject,
    // Calls and returns, run by the loop without going through the general
    // action's lookup: CallFunction always through its action's own code,
    // Return by popping its value.
    CallFunction,
    Return,
    // A PushNumberThenArithmetic whose arithmetic is followed by a second one
    // (its opcode in `small`), as `a + b * 3` compiles: the second runs with it
    // when both operands are numbers. The later ops stay in the list.
    PushNumberThenTwoArithmetic,
    // A PushNumberThenArithmetic whose result is stored into a register
    // (`small`) and popped, as `x = y % 7;` compiles: the result goes into the
    // register without the stack when the top is a number. The later ops stay
    // in the list.
    PushNumberThenArithmeticThenStore,
};

// One action. Positions are offsets into the whole movie data.
struct Op {
    OpKind kind = OpKind::Other;
    uint8_t small = 0;   // Simple and its kinds: the opcode; StoreRegister: the register
    uint32_t first = 0;  // Push: first value index; Jump, If: target position
    // Push: value count; Jump, If: target op index or NO_INDEX; StoreRegister:
    // STORE_THEN_POP when the next op is a Pop.
    uint32_t second = 0;
    uint32_t position = 0;
    uint32_t next_position = 0;  // after the blocks a function, with or try owns
    uint32_t next_index = NO_INDEX;
    // Where the fast loop goes on, read from this op alone so that finding the
    // next op takes one load: the op after the actions this op stands for (its
    // next op when it stands for itself alone; for a comparison with its If,
    // the op after the If), and the If's target for a comparison with its If,
    // or the Jump's target for a register step whose next op is a Jump
    // (NO_INDEX otherwise).
    uint32_t after = NO_INDEX;
    uint32_t branch = NO_INDEX;
};

enum class PushKind : uint8_t {
    Undefined = 0,
    Null = 1,
    Bool = 2,
    Int = 3,
    Float = 4,
    Double = 5,
    String = 6,
    Register = 7,
    Constant = 8
};

// One Push operand; strings stay undecoded in the movie data.
struct PushValue {
    PushKind kind = PushKind::Undefined;
    uint8_t byte = 0;         // Bool, Register
    uint16_t constant = 0;    // Constant
    int32_t integer = 0;      // Int
    float single = 0.0f;      // Float
    double number = 0.0;      // Double
    uint32_t string_pos = 0;  // String
    uint32_t string_len = 0;
    uint32_t string_index = 0;  // String: its slot among the block's strings
    // A one-value Push of a whole number from 1 to 2^31 - 1: the number, and
    // the multiplier that takes a remainder by it without a division (0 and
    // any: no such number).
    uint32_t divisor = 0;
    uint64_t reciprocal = 0;
};

struct DecodedBlock {
    std::vector<Op> ops;
    std::vector<PushValue> values;
    // The Push strings made into interned script strings on first use, for one
    // text encoding (a run under another encoding decodes its own); traced
    // through the cache that holds the block.
    mutable std::vector<Value> strings;
    mutable std::optional<common::TextEncoding> strings_encoding;
    uint32_t string_count = 0;

    // Per op: the last member name a GetMember or SetMember op was given, with its
    // hash (the name kept alive here, so the pointer cannot come back as another
    // string's) and the cache of its reads.
    struct Site {
        Value name;
        uint64_t hash = 0;
        PropertyCache cache;
    };
    mutable std::vector<Site> sites;
    // The site of the op at `index` for `name`: its name's hash from the op's cache
    // when the same string comes again, otherwise made afresh with an empty cache.
    Site& site(gc::Mutation& mc, uint32_t index, AvmString name) const;

    // The interned string of Push string `v` for `encoding`, made on first use.
    AvmString push_string(common::StringContext& s, std::span<const uint8_t> data, const PushValue& v,
                          common::TextEncoding encoding) const;
    void trace(gc::Tracer& t) const {
        for (const Value& v : strings) v.trace(t);
        for (const Site& s : sites) s.name.trace(t);
    }

    // Decodes [start, end) of the whole movie data; never fails (what cannot be
    // pre-decoded is an Other op; a truncated header ends the list).
    static std::shared_ptr<const DecodedBlock> decode(std::span<const uint8_t> data, size_t start,
                                                      size_t end);
    // The index of the op at a position, or NO_INDEX.
    uint32_t index_at(uint32_t position) const;
};

// The action each single byte below 0x80 decodes to, none for bytes that are no
// action. Built once.
const std::array<std::optional<swf::avm1::Action>, 128>& simple_actions();

class DecodedCache {
public:
    static constexpr size_t MIN_SWEEP_THRESHOLD = 4096;

    // The decoded form of [start, end) of `movie`: on the second request, or at
    // once with `decode_now`; none on a first request without it.
    std::shared_ptr<const DecodedBlock> get(const common::SwfData& movie, size_t start, size_t end,
                                            bool decode_now);

    size_t size() const { return map_.size(); }
    size_t sweep_threshold() const { return sweep_threshold_; }
    // The script strings the blocks hold.
    void trace(gc::Tracer& t) const {
        for (const auto& [key, entry] : map_)
            if (entry.block) entry.block->trace(t);
    }

private:
    struct Key {
        const void* data;
        size_t start;
        size_t end;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const;
    };
    struct Entry {
        std::weak_ptr<const common::ByteVec> movie;
        std::shared_ptr<const DecodedBlock> block;
    };
    std::unordered_map<Key, Entry, KeyHash> map_;
    size_t sweep_threshold_ = MIN_SWEEP_THRESHOLD;
};

// Reads and drops `count` actions (WaitForFrame); a failed read is logged and
// still counted.
void skip_actions(swf::avm1::Reader& reader, uint8_t count);

}  // namespace vindle::avm1
