#include "swf/avm1/read.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/log.hpp"

namespace vindle::swf::avm1 {

spdlog::logger& read_log() {
    static const std::shared_ptr<spdlog::logger> log = vindle::logger("swf::avm1::read");
    return *log;
}

uint8_t action_opcode(const Action& a) {
    return std::visit(
        [](const auto& x) -> uint8_t {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, actions::Unknown>)
                return x.opcode;
            else
                return static_cast<uint8_t>(T::OPCODE);
        },
        a);
}

std::string action_name(const Action& a) { return opcode_display(action_opcode(a)); }

std::string debug_string(const actions::Unknown& u) {
    return fmt::format("Unknown {{ opcode: {}, data: [{}] }}", u.opcode, fmt::join(u.data, ", "));
}

namespace {

// Every field reader gives nothing when the bytes run out; the action then fails.
template <typename T>
using Field = std::optional<T>;

#define VINDLE_TRY(var, expr)          \
    auto var##_r = (expr);             \
    if (!var##_r) return std::nullopt; \
    auto var = *var##_r

Field<Action> read_get_url(Reader& r) {
    VINDLE_TRY(url, r.read_str());
    VINDLE_TRY(target, r.read_str());
    return actions::GetUrl{url, target};
}

Field<Action> read_get_url_2(Reader& r) {
    VINDLE_TRY(flags, r.read_u8());
    if ((flags & GetUrlFlags::METHOD_MASK) == 3) {
        read_log().warn("Invalid SendVarsMethod in GetUrl2, defaulting to None");
        flags &= 0xC0;
    } else {
        flags &= 0xC3;
    }
    return actions::GetUrl2{GetUrlFlags{flags}};
}

// Reads the one string of GotoLabel or SetTarget.
Field<SwfStr> read_goto_label(Reader& r) {
    VINDLE_TRY(s, r.read_str());
    return s;
}

Field<Action> read_goto_frame_2(Reader& r) {
    VINDLE_TRY(flags, r.read_u8());
    uint16_t scene_offset = 0;
    if (flags & 0x02) {
        VINDLE_TRY(off, r.read_u16());
        scene_offset = off;
    }
    return actions::GotoFrame2{(flags & 0x01) != 0, scene_offset};
}

Field<Action> read_constant_pool(Reader& r) {
    VINDLE_TRY(count, r.read_u16());
    actions::ConstantPool pool;
    // Each string takes at least its NUL, so the input bounds the list.
    pool.strings.reserve(std::min<size_t>(count, r.remaining()));
    // A string without a NUL after it ends the list short without failing.
    for (uint16_t i = 0; i < count; ++i) {
        auto s = r.read_str();
        if (!s) break;
        pool.strings.push_back(*s);
    }
    return pool;
}

Field<Action> read_wait_for_frame(Reader& r) {
    VINDLE_TRY(frame, r.read_u16());
    VINDLE_TRY(skip, r.read_u8());
    return actions::WaitForFrame{frame, skip};
}

Field<Action> read_define_function(Reader& r, size_t& length) {
    VINDLE_TRY(name, r.read_str());
    VINDLE_TRY(count, r.read_u16());
    actions::DefineFunction f;
    f.name = name;
    f.params.reserve(std::min<size_t>(count, r.remaining()));
    for (uint16_t i = 0; i < count; ++i) {
        VINDLE_TRY(p, r.read_str());
        f.params.push_back(p);
    }
    VINDLE_TRY(code_size, r.read_u16());
    length += code_size;
    VINDLE_TRY(body, r.read_slice(code_size));
    f.actions = body;
    return f;
}

Field<Action> read_define_function_2(Reader& r, size_t& length) {
    VINDLE_TRY(name, r.read_str());
    VINDLE_TRY(count, r.read_u16());
    VINDLE_TRY(register_count, r.read_u8());
    VINDLE_TRY(flags, r.read_u16());
    actions::DefineFunction2 f;
    f.name = name;
    f.register_count = register_count;
    f.flags = FunctionFlags{static_cast<uint16_t>(flags & FunctionFlags::ALL)};
    // Each parameter takes at least two bytes (register and NUL).
    f.params.reserve(std::min<size_t>(count, r.remaining() / 2));
    for (uint16_t i = 0; i < count; ++i) {
        VINDLE_TRY(reg, r.read_u8());
        VINDLE_TRY(pname, r.read_str());
        f.params.push_back(FunctionParam{pname, reg});
    }
    VINDLE_TRY(code_size, r.read_u16());
    length += code_size;
    VINDLE_TRY(body, r.read_slice(code_size));
    f.actions = body;
    return f;
}

Field<Action> read_try(Reader& r, size_t& length) {
    // Too short for its fixed fields: an empty Try (the length check then skips the bytes).
    if (length < 7) return actions::Try{};
    VINDLE_TRY(flags, r.read_u8());
    VINDLE_TRY(try_size, r.read_u16());
    VINDLE_TRY(catch_size, r.read_u16());
    VINDLE_TRY(finally_size, r.read_u16());
    length += size_t{try_size} + catch_size + finally_size;
    CatchVar var;
    if (flags & 0x04) {
        VINDLE_TRY(reg, r.read_u8());
        var = catch_var::Register{reg};
    } else {
        VINDLE_TRY(name, r.read_str());
        var = catch_var::Var{name};
    }
    VINDLE_TRY(try_body, r.read_slice(try_size));
    VINDLE_TRY(catch_body, r.read_slice(catch_size));
    VINDLE_TRY(finally_body, r.read_slice(finally_size));
    actions::Try t;
    t.try_body = try_body;
    if (flags & 0x01) t.catch_body.emplace(std::move(var), catch_body);
    if (flags & 0x02) t.finally_body = finally_body;
    return t;
}

Field<Action> read_with(Reader& r, size_t& length) {
    VINDLE_TRY(code_size, r.read_u16());
    length += code_size;
    VINDLE_TRY(block, r.read_slice(code_size));
    return actions::With{block};
}

Field<Value> read_push_value(Reader& r, uint8_t type) {
    switch (type) {
        case 0: {
            VINDLE_TRY(s, r.read_str());
            return values::Str{s};
        }
        case 1: {
            VINDLE_TRY(f, r.read_f32());
            return values::Float{f};
        }
        case 2: return values::Null{};
        case 3: return values::Undefined{};
        case 4: {
            VINDLE_TRY(reg, r.read_u8());
            return values::Register{reg};
        }
        case 5: {
            VINDLE_TRY(b, r.read_u8());
            return values::Bool{b != 0};
        }
        case 6: {
            // Two little-endian words, the high word first.
            VINDLE_TRY(hi, r.read_u32());
            VINDLE_TRY(lo, r.read_u32());
            uint64_t bits = (uint64_t{hi} << 32) | lo;
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return values::Double{d};
        }
        case 7: {
            VINDLE_TRY(i, r.read_i32());
            return values::Int{i};
        }
        case 8: {
            VINDLE_TRY(i, r.read_u8());
            return values::ConstantPool{i};
        }
        case 9: {
            VINDLE_TRY(i, r.read_u16());
            return values::ConstantPool{i};
        }
        default: return std::nullopt;
    }
}

Field<Action> read_push(Reader& r, size_t length) {
    actions::Push p;
    if (length == 0) return p;
    const size_t start = r.remaining();
    // Every value takes at least its type byte.
    p.values.reserve(std::min(length, start));
    do {
        VINDLE_TRY(type, r.read_u8());
        if (type > 9) {
            read_log().warn("Invalid value type in ActionPush: {}", type);
            continue;
        }
        VINDLE_TRY(v, read_push_value(r, type));
        p.values.push_back(v);
    } while (start - r.remaining() < length);
    return p;
}

#undef VINDLE_TRY

// Decodes the fields of an assigned opcode; nothing when the bytes ran out.
Field<Action> read_body(OpCode op, Reader& r, size_t& length) {
    switch (op) {
#define VINDLE_AVM1_PLAIN_CASE(N) \
    case OpCode::N: return actions::N{};
        VINDLE_AVM1_PLAIN_ACTIONS(VINDLE_AVM1_PLAIN_CASE)
#undef VINDLE_AVM1_PLAIN_CASE
        case OpCode::GotoFrame: {
            auto f = r.read_u16();
            if (!f) return std::nullopt;
            return actions::GotoFrame{*f};
        }
        case OpCode::GetUrl: return read_get_url(r);
        case OpCode::StoreRegister: {
            auto reg = r.read_u8();
            if (!reg) return std::nullopt;
            return actions::StoreRegister{*reg};
        }
        case OpCode::ConstantPool: return read_constant_pool(r);
        case OpCode::WaitForFrame: return read_wait_for_frame(r);
        case OpCode::SetTarget: {
            auto s = read_goto_label(r);
            if (!s) return std::nullopt;
            return actions::SetTarget{*s};
        }
        case OpCode::GotoLabel: {
            auto s = read_goto_label(r);
            if (!s) return std::nullopt;
            return actions::GotoLabel{*s};
        }
        case OpCode::WaitForFrame2: {
            auto skip = r.read_u8();
            if (!skip) return std::nullopt;
            return actions::WaitForFrame2{*skip};
        }
        case OpCode::DefineFunction2: return read_define_function_2(r, length);
        case OpCode::Try: return read_try(r, length);
        case OpCode::With: return read_with(r, length);
        case OpCode::Push: return read_push(r, length);
        case OpCode::Jump: {
            auto off = r.read_i16();
            if (!off) return std::nullopt;
            return actions::Jump{*off};
        }
        case OpCode::GetUrl2: return read_get_url_2(r);
        case OpCode::DefineFunction: return read_define_function(r, length);
        case OpCode::If: {
            auto off = r.read_i16();
            if (!off) return std::nullopt;
            return actions::If{*off};
        }
        case OpCode::GotoFrame2: return read_goto_frame_2(r);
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
    return std::move(*action);
}

}  // namespace vindle::swf::avm1
