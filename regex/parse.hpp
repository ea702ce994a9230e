#pragma once
// The pattern parser: code points and flags to an IR tree.

#include <cstdint>
#include <expected>
#include <span>

#include "regex/ir.hpp"

namespace vindle::regex {

// Deepest nesting of groups, lookarounds and class sets the parser accepts (counting
// the alternation depth inside them). Deeper patterns fail to compile with
// NESTING_ERROR_TEXT instead of exhausting the stack of the recursive stages.
inline constexpr uint32_t MAX_TREE_DEPTH = 1200;
inline constexpr const char* NESTING_ERROR_TEXT = "Pattern nested too deeply";

struct ParseResult {
    Node root;  // the parsed disjunction
    uint16_t group_count = 0;
    bool saw_lookbehind = false;
};

// Pre-scan and parse of a whole pattern, including the check for a stray ")".
std::expected<ParseResult, Error> parse(std::span<const uint32_t> pattern, const Flags& flags);

// The code points of a class escape (\d, \s, \w), or their complement.
enum class CharacterClassType : uint8_t { Digits, Spaces, Words };
CodePointSet codepoints_from_class(CharacterClassType type, bool positive);

}  // namespace vindle::regex
