/*
 * Gives ops their mnemonic, equality and debug text by expanding VINDLE_AVM2_OPS, so a row added
 * to that list reaches all three. Equality and debug text first switch on the kind, because only
 * the union member of that kind may be read. Debug text also picks a macro by operand layout, so a
 * new layout needs one here too.
 */
#include "swf/avm2/op.hpp"

#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace vindle::swf::avm2 {

namespace {

// The mnemonic of every kind's opcode byte; empty for the others.
constexpr std::array<std::string_view, 256> make_mnemonics() {
    // Starts as 256 empty views; bytes without a row, such as 0x00, stay empty.
    std::array<std::string_view, 256> m{};
#define VINDLE_AVM2_MNEMONIC(name, byte, mnemonic, operands, pops, pushes) m[byte] = mnemonic;
    VINDLE_AVM2_OPS(VINDLE_AVM2_MNEMONIC)
#undef VINDLE_AVM2_MNEMONIC
    return m;
}

// Built at compile time from string literals, so the views handed out by mnemonic() stay valid for
// the whole run.
constexpr auto MNEMONICS = make_mnemonics();

// The debug form of each operand layout: ", field: value" per field.
std::string fields(const ops::LookupSwitch& o) {
    // With default_offset 12 and cases 4 and 8 this gives "default_offset: 12, case_offsets: [4,
    // 8]"; the caller adds the name and braces.
    return fmt::format("default_offset: {}, case_offsets: [{}]", o.lookupswitch->default_offset,
                       fmt::join(o.lookupswitch->case_offsets, ", "));
}
std::string fields(const ops::Debug& o) {
    return fmt::format("is_local_register: {}, register_name: {}, register: {}", o.is_local_register,
                       debug_string(o.register_name), o.register_index);
}

}  // namespace

// A uint8_t index can't pass the end of a 256-entry table, so no range check is needed.
std::string_view mnemonic(OpCode kind) { return MNEMONICS[static_cast<uint8_t>(kind)]; }
std::string_view mnemonic(const Op& op) { return mnemonic(op.kind()); }

bool operator==(const Op& a, const Op& b) {
    // Must come before the switch, which reads the same member from both unions.
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
#define VINDLE_AVM2_EQ(name, byte, mnemonic, operands, pops, pushes) \
    case OpCode::name: return a.u_.name##_ == b.u_.name##_;
        VINDLE_AVM2_OPS(VINDLE_AVM2_EQ)
#undef VINDLE_AVM2_EQ
    }
    // Each enumerator has a case that returns, so only a kind_ outside the enum gets here.
    return false;
}

std::string debug_string(const Op& op) {
#define VINDLE_AVM2_DEBUG_NONE(name, o) return #name;
#define VINDLE_AVM2_DEBUG_OFFSET(name, o) return fmt::format(#name " {{ offset: {} }}", o.offset);
// Layouts with an argument expand in two steps. For GetLocal, U30(index) pastes to
// VINDLE_AVM2_DEBUG_U30(index)(name, o), which becomes VINDLE_AVM2_DEBUG_FIELD_index and then
// takes (name, o). A new field name therefore needs its own FIELD macro.
#define VINDLE_AVM2_DEBUG_U30(field) VINDLE_AVM2_DEBUG_FIELD_##field
#define VINDLE_AVM2_DEBUG_U8(field) VINDLE_AVM2_DEBUG_FIELD_##field
#define VINDLE_AVM2_DEBUG_FIELD_index(name, o) return fmt::format(#name " {{ index: {} }}", o.index);
#define VINDLE_AVM2_DEBUG_FIELD_num_args(name, o) return fmt::format(#name " {{ num_args: {} }}", o.num_args);
#define VINDLE_AVM2_DEBUG_FIELD_line_num(name, o) return fmt::format(#name " {{ line_num: {} }}", o.line_num);
#define VINDLE_AVM2_DEBUG_BYTE(name, o) return fmt::format(#name " {{ value: {} }}", o.value);
#define VINDLE_AVM2_DEBUG_SHORT(name, o) return fmt::format(#name " {{ value: {} }}", o.value);
// Drops T and leaves a macro that takes (name, o); the type shown in the text comes from the
// debug_string overload for o.index.
#define VINDLE_AVM2_DEBUG_INDEX(T) VINDLE_AVM2_DEBUG_INDEX_
#define VINDLE_AVM2_DEBUG_INDEX_(name, o) return fmt::format(#name " {{ index: {} }}", debug_string(o.index));
#define VINDLE_AVM2_DEBUG_INDEX_ARGS(T) VINDLE_AVM2_DEBUG_INDEX_ARGS_
#define VINDLE_AVM2_DEBUG_INDEX_ARGS_(name, o) \
    return fmt::format(#name " {{ index: {}, num_args: {} }}", debug_string(o.index), o.num_args);
#define VINDLE_AVM2_DEBUG_U30_ARGS(name, o) \
    return fmt::format(#name " {{ index: {}, num_args: {} }}", o.index, o.num_args);
#define VINDLE_AVM2_DEBUG_HAS_NEXT2(name, o)                                                      \
    return fmt::format(#name " {{ object_register: {}, index_register: {} }}", o.object_register, \
                       o.index_register);
#define VINDLE_AVM2_DEBUG_LOOKUP_SWITCH(name, o) return fmt::format(#name " {{ {} }}", fields(o));
#define VINDLE_AVM2_DEBUG_DEBUG(name, o) return fmt::format(#name " {{ {} }}", fields(o));
// The case label matches the type asked of get(), so its kind check can't fail here. o goes unused
// for NONE layouts, hence maybe_unused.
#define VINDLE_AVM2_DEBUG(name, byte, mnemonic, operands, pops, pushes) \
    case OpCode::name: {                                                \
        [[maybe_unused]] const auto& o = op.get<ops::name>();           \
        VINDLE_AVM2_DEBUG_##operands(name, o)                           \
    }
    switch (op.kind()) { VINDLE_AVM2_OPS(VINDLE_AVM2_DEBUG) }
    return "?";
}

}  // namespace vindle::swf::avm2
