#include "swf/avm1/read.hpp"

#include <algorithm>
#include <optional>

#include "base/log.hpp"

namespace vindle::swf::avm1 {

spdlog::logger& read_log() {
    static const std::shared_ptr<spdlog::logger> log = vindle::logger("swf::avm1::read");
    return *log;
}

namespace {

// Every field reader gives nothing when the bytes run out; the action then fails.
template <typename T>
using Field = std::optional<T>;

#define VINDLE_FIELD_OR_NONE(var, expr) \
    auto var##_r = (expr);              \
    if (!var##_r) return std::nullopt;  \
    auto var = *var##_r

// The view of the bytes read since `start` was taken from the reader.
std::span<const uint8_t> read_since(std::span<const uint8_t> start, const Reader& r) {
    return start.first(start.size() - r.remaining());
}

// Decodes the operands of the action T; `length` is the declared body length,
// grown by the code blocks that the action covers.
template <typename T>
Field<Action> read_operands(Reader& r, size_t& length);

template <>
Field<Action> read_operands<actions::GotoFrame>(Reader& r, size_t&) {
    VINDLE_FIELD_OR_NONE(frame, r.read_u16());
    return actions::GotoFrame{frame};
}

template <>
Field<Action> read_operands<actions::GetUrl>(Reader& r, size_t&) {
    VINDLE_FIELD_OR_NONE(url, r.read_str());
    VINDLE_FIELD_OR_NONE(target, r.read_str());
    return actions::GetUrl{url, target};
}

template <>
Field<Action> read_operands<actions::StoreRegister>(Reader& r, size_t&) {
    VINDLE_FIELD_OR_NONE(reg, r.read_u8());
    return actions::StoreRegister{reg};
}

template <>
Field<Action> read_operands<actions::ConstantPool>(Reader& r, size_t&) {
    VINDLE_FIELD_OR_NONE(count, r.read_u16());
    const auto start = r.get_ref();
    // A string without a NUL after it ends the list short without failing.
    for (uint16_t i = 0; i < count; ++i) {
        if (!r.read_str()) break;
    }
    return actions::ConstantPool{StrList(read_since(start, r))};
}

template <>
Field<Action> read_operands<actions::WaitForFrame>(Reader& r, size_t&) {
    VINDLE_FIELD_OR_NONE(frame, r.read_u16());
    VINDLE_FIELD_OR_NONE(skip, r.read_u8());
    return actions::WaitForFrame{frame, skip};
}

template <>
Field<Action> read_operands<actions::SetTarget>(Reader& r, size_t&) {
    VINDLE_FIELD_OR_NONE(target, r.read_str());
    return actions::SetTarget{target};
}

template <>
Field<Action> read_operands<actions::GotoLabel>(Reader& r, size_t&) {
    VINDLE_FIELD_OR_NONE(label, r.read_str());
    return actions::GotoLabel{label};
}

template <>
Field<Action> read_operands<actions::WaitForFrame2>(Reader& r, size_t&) {
    VINDLE_FIELD_OR_NONE(skip, r.read_u8());
    return actions::WaitForFrame2{skip};
}

template <>
Field<Action> read_operands<actions::DefineFunction2>(Reader& r, size_t& length) {
    VINDLE_FIELD_OR_NONE(name, r.read_str());
    VINDLE_FIELD_OR_NONE(count, r.read_u16());
    VINDLE_FIELD_OR_NONE(register_count, r.read_u8());
    VINDLE_FIELD_OR_NONE(flags, r.read_u16());
    actions::DefineFunction2 f;
    f.name = name;
    f.register_count = register_count;
    f.flags = FunctionFlags{static_cast<uint16_t>(flags & FunctionFlags::ALL)};
    const auto params = r.get_ref();
    for (uint16_t i = 0; i < count; ++i) {
        if (!r.read_u8() || !r.read_str()) return std::nullopt;
    }
    f.params = ParamList(read_since(params, r));
    VINDLE_FIELD_OR_NONE(code_size, r.read_u16());
    length += code_size;
    VINDLE_FIELD_OR_NONE(body, r.read_slice(code_size));
    f.actions = body;
    return f;
}

template <>
Field<Action> read_operands<actions::Try>(Reader& r, size_t& length) {
    // Too short for its fixed fields: an empty Try (the length check then skips the bytes).
    if (length < 7) return actions::Try{};
    VINDLE_FIELD_OR_NONE(flags, r.read_u8());
    VINDLE_FIELD_OR_NONE(try_size, r.read_u16());
    VINDLE_FIELD_OR_NONE(catch_size, r.read_u16());
    VINDLE_FIELD_OR_NONE(finally_size, r.read_u16());
    const size_t blocks_size = size_t{try_size} + catch_size + finally_size;
    length += blocks_size;
    actions::Try t;
    t.flags = flags & (actions::Try::HAS_CATCH | actions::Try::HAS_FINALLY | actions::Try::CATCH_IN_REGISTER);
    // What the catch binds is there whether or not there is a catch block.
    if (flags & actions::Try::CATCH_IN_REGISTER) {
        VINDLE_FIELD_OR_NONE(reg, r.read_u8());
        t.catch_register = reg;
    } else {
        VINDLE_FIELD_OR_NONE(name, r.read_str());
        t.catch_name = name;
    }
    VINDLE_FIELD_OR_NONE(blocks, r.read_slice(blocks_size));
    t.blocks = blocks.data();
    t.try_size = try_size;
    t.catch_size = catch_size;
    t.finally_size = finally_size;
    return t;
}

template <>
Field<Action> read_operands<actions::With>(Reader& r, size_t& length) {
    VINDLE_FIELD_OR_NONE(code_size, r.read_u16());
    length += code_size;
    VINDLE_FIELD_OR_NONE(block, r.read_slice(code_size));
    return actions::With{block};
}

template <>
Field<Action> read_operands<actions::Push>(Reader& r, size_t& length) {
    if (length == 0) return actions::Push{};
    const auto start = r.get_ref();
    do {
        VINDLE_FIELD_OR_NONE(type, r.read_u8());
        if (type > 9) {
            read_log().warn("Invalid value type in ActionPush: {}", type);
            continue;
        }
        if (!read_value(r, type)) return std::nullopt;
    } while (start.size() - r.remaining() < length);
    return actions::Push{ValueList(read_since(start, r))};
}

template <>
Field<Action> read_operands<actions::Jump>(Reader& r, size_t&) {
    VINDLE_FIELD_OR_NONE(offset, r.read_i16());
    return actions::Jump{offset};
}

template <>
Field<Action> read_operands<actions::GetUrl2>(Reader& r, size_t&) {
    VINDLE_FIELD_OR_NONE(flags, r.read_u8());
    if ((flags & GetUrlFlags::METHOD_MASK) == 3) {
        read_log().warn("Invalid SendVarsMethod in GetUrl2, defaulting to None");
        flags &= 0xC0;
    } else {
        flags &= 0xC3;
    }
    return actions::GetUrl2{GetUrlFlags{flags}};
}

template <>
Field<Action> read_operands<actions::DefineFunction>(Reader& r, size_t& length) {
    VINDLE_FIELD_OR_NONE(name, r.read_str());
    VINDLE_FIELD_OR_NONE(count, r.read_u16());
    actions::DefineFunction f;
    f.name = name;
    const auto params = r.get_ref();
    for (uint16_t i = 0; i < count; ++i) {
        if (!r.read_str()) return std::nullopt;
    }
    f.params = StrList(read_since(params, r));
    VINDLE_FIELD_OR_NONE(code_size, r.read_u16());
    length += code_size;
    VINDLE_FIELD_OR_NONE(body, r.read_slice(code_size));
    f.actions = body;
    return f;
}

template <>
Field<Action> read_operands<actions::If>(Reader& r, size_t&) {
    VINDLE_FIELD_OR_NONE(offset, r.read_i16());
    return actions::If{offset};
}

template <>
Field<Action> read_operands<actions::GotoFrame2>(Reader& r, size_t&) {
    VINDLE_FIELD_OR_NONE(flags, r.read_u8());
    uint16_t scene_offset = 0;
    if (flags & 0x02) {
        VINDLE_FIELD_OR_NONE(off, r.read_u16());
        scene_offset = off;
    }
    return actions::GotoFrame2{(flags & 0x01) != 0, scene_offset};
}

#undef VINDLE_FIELD_OR_NONE

// Decodes the fields of an assigned opcode; nothing when the bytes ran out.
Field<Action> read_body(OpCode op, Reader& r, size_t& length) {
    switch (op) {
#define VINDLE_AVM1_READ_NONE(name) return Action(OpCode::name);
#define VINDLE_AVM1_READ_FIELDS(name) return read_operands<actions::name>(r, length);
#define VINDLE_AVM1_READ(name, byte, operands, pops, pushes) \
    case OpCode::name: VINDLE_AVM1_READ_##operands(name)
        VINDLE_AVM1_ACTIONS(VINDLE_AVM1_READ)
#undef VINDLE_AVM1_READ
#undef VINDLE_AVM1_READ_FIELDS
#undef VINDLE_AVM1_READ_NONE
    }
    return std::nullopt;  // not reached: every assigned opcode has a case
}

}  // namespace

ActionResult read_action(Reader& reader) {
    auto opcode = reader.read_u8();
    if (!opcode) return std::unexpected(Avm1ParseError{0, {}});
    const uint8_t op = *opcode;
    size_t length = 0;
    if (op >= 0x80) {
        auto len = reader.read_u16();
        if (!len) return std::unexpected(Avm1ParseError{0, {}});
        length = *len;
    }
    const std::span<const uint8_t> body = reader.get_ref();
    const size_t available = body.size();

    std::optional<Action> action;
    if (auto known = opcode_from_u8(op)) {
        action = read_body(*known, reader, length);
    } else if (length <= available) {
        action = actions::Unknown{op, *reader.read_slice(length)};
    }

    // Re-synchronise on the declared length (as grown by the code blocks it covers).
    if (available - reader.remaining() != length) {
        reader.get_mut() = body.subspan(std::min(length, available));
        read_log().warn("Length mismatch in AVM1 action: {}", opcode_display(op));
    }
    if (!action) return std::unexpected(Avm1ParseError{op, {}});
    return *action;
}

}  // namespace vindle::swf::avm1
