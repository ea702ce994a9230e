#include "swf/avm1/error.hpp"

#include <fmt/format.h>

#include "swf/avm1/opcode.hpp"

namespace vindle::swf::avm1 {

std::string to_string(const Avm1ParseError& e) {
    if (e.opcode < 0x80) return "incomplete action header";
    return "unterminated action " + opcode_display(e.opcode);
}

std::string debug_string(const Avm1ParseError& e) {
    return fmt::format("Avm1ParseError {{ opcode: {}, source: {} }}", e.opcode, swf::debug_string(e.source));
}

}  // namespace vindle::swf::avm1
