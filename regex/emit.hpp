#pragma once
// The instruction set of compiled regular expressions and the emitter that makes it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "regex/ir.hpp"
#include "regex/startpredicate.hpp"

namespace vindle::regex {

enum class InsnKind : uint8_t {
    Goal,
    Char,
    CharICase,
    StartOfLine,
    EndOfLine,
    MatchAny,
    MatchAnyExceptLineTerminator,
    EnterLoop,
    LoopAgain,
    Loop1CharBody,
    Jump,
    Alt,
    BeginCaptureGroup,
    EndCaptureGroup,
    ResetCaptureGroup,
    BackRef,
    Bracket,
    AsciiBracket,
    Lookahead,
    Lookbehind,
    WordBoundary,
    CharSet,
    ByteSet2,
    ByteSet3,
    ByteSet4,
    ByteSeq1,
    ByteSeq16 = ByteSeq1 + 15,
    JustFail,
};

inline constexpr uint32_t byte_seq_len(InsnKind k) {
    return static_cast<uint32_t>(k) - static_cast<uint32_t>(InsnKind::ByteSeq1) + 1;
}
inline constexpr bool is_byte_seq(InsnKind k) { return k >= InsnKind::ByteSeq1 && k <= InsnKind::ByteSeq16; }

// One fixed-size instruction. Field use by kind:
//   Char, CharICase: `value` is the code point.
//   EnterLoop: `group` loop_id, `min`/`max` iterations, `flag` greedy, `target` exit.
//   LoopAgain: `target` begin. Loop1CharBody: `min`, `max`, `flag` greedy.
//   Jump: `target`. Alt: `target` secondary.
//   Begin/End/ResetCaptureGroup: `group`. BackRef: `value` (0-based group).
//   Bracket: `value` (index into brackets). AsciiBracket: `bits`.
//   Lookahead, Lookbehind: `flag` negate, `group` start_group, `group2` end_group,
//   `target` continuation. WordBoundary: `flag` invert.
//   CharSet: `cps`. ByteSet2..4, ByteSeq1..16: `bytes`.
struct Insn {
    InsnKind kind = InsnKind::JustFail;
    bool flag = false;
    uint16_t group = 0;
    uint16_t group2 = 0;
    uint32_t target = 0;
    uint32_t value = 0;
    uint64_t min = 0;
    uint64_t max = 0;
    union {
        uint8_t bytes[16];
        uint32_t cps[4];
        uint64_t bits[2];
    };
    Insn() : bits{0, 0} {}
};

struct Regex;

// Fills the compiled form of `regex` (instructions, brackets, group names, counts,
// start predicate) from the optimized tree.
void emit(const IrRegex& ir, uint32_t group_count, Regex& out);

}  // namespace vindle::regex
