#include "swf/avm1/opcode.hpp"

#include <array>

#include <fmt/format.h>

namespace vindle::swf::avm1 {

namespace {

// The name of every assigned byte; empty for the others.
constexpr std::array<std::string_view, 256> make_names() {
    std::array<std::string_view, 256> n{};
#define VINDLE_AVM1_NAME(name, byte, operands, pops, pushes) n[byte] = #name;
    VINDLE_AVM1_ACTIONS(VINDLE_AVM1_NAME)
#undef VINDLE_AVM1_NAME
    return n;
}

constexpr auto NAMES = make_names();

}  // namespace

std::optional<OpCode> opcode_from_u8(uint8_t byte) {
    if (NAMES[byte].empty()) return std::nullopt;
    return static_cast<OpCode>(byte);
}

std::string_view opcode_name(OpCode op) { return NAMES[static_cast<uint8_t>(op)]; }

std::string opcode_display(uint8_t byte) {
    if (!NAMES[byte].empty()) return std::string(NAMES[byte]);
    return fmt::format("Unknown({})", byte);
}

}  // namespace vindle::swf::avm1
