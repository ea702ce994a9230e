#pragma once
// The error of the AVM1 action reader: the action's opcode (0 for a failed
// action header) and the end-of-input marker that caused it.

#include <cstdint>
#include <string>

#include "swf/read.hpp"

namespace vindle::swf::avm1 {

struct Avm1ParseError {
    uint8_t opcode = 0;
    UnexpectedEof source{};
    friend bool operator==(const Avm1ParseError&, const Avm1ParseError&) = default;
};

// "incomplete action header" below 0x80, else "unterminated action " + the opcode's display form.
std::string to_string(const Avm1ParseError& e);
std::string debug_string(const Avm1ParseError& e);

}  // namespace vindle::swf::avm1
