// Walking the lists held in action bytes, and the debug text of actions.
#include <cstring>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/debug_quote.hpp"
#include "swf/avm1/types.hpp"
#include "swf/debug.hpp"

namespace vindle::swf::avm1 {

std::optional<Value> read_push_value(std::span<const uint8_t> data, size_t& at, uint8_t type) {
    static constexpr uint8_t FIXED[10] = {0, 4, 0, 0, 1, 1, 8, 4, 1, 2};
    if (type > 9 || at > data.size()) return std::nullopt;
    const uint8_t* p = data.data() + at;
    auto le32 = [](const uint8_t* q) {
        return uint32_t{q[0]} | (uint32_t{q[1]} << 8) | (uint32_t{q[2]} << 16) | (uint32_t{q[3]} << 24);
    };
    if (type == 0) {
        const void* nul = std::memchr(p, 0, data.size() - at);
        if (nul == nullptr) return std::nullopt;
        const size_t n = static_cast<size_t>(static_cast<const uint8_t*>(nul) - p);
        at += n + 1;
        return values::Str{SwfStr(std::span<const uint8_t>(p, n))};
    }
    if (data.size() - at < FIXED[type]) return std::nullopt;
    at += FIXED[type];
    switch (type) {
        case 1: {
            const uint32_t bits = le32(p);
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return values::Float{f};
        }
        case 2: return values::Null{};
        case 3: return values::Undefined{};
        case 4: return values::Register{p[0]};
        case 5: return values::Bool{p[0] != 0};
        case 6: {
            // Two little-endian words, the high word first.
            const uint64_t bits = (uint64_t{le32(p)} << 32) | le32(p + 4);
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return values::Double{d};
        }
        case 7: return values::Int{static_cast<int32_t>(le32(p))};
        case 8: return values::ConstantPool{p[0]};
        default: return values::ConstantPool{static_cast<uint16_t>(p[0] | (p[1] << 8))};
    }
}

std::optional<Value> read_value(Reader& r, uint8_t type) {
    size_t at = 0;
    auto v = read_push_value(r.get_ref(), at, type);
    if (v) (void)r.read_slice(at);
    return v;
}

bool StrCodec::next(const uint8_t*& pos, const uint8_t* end, SwfStr& out) {
    Reader r(std::span<const uint8_t>(pos, end), 0);
    auto s = r.read_str();
    if (!s) return false;
    out = *s;
    pos = r.get_ref().data();
    return true;
}

bool ParamCodec::next(const uint8_t*& pos, const uint8_t* end, FunctionParam& out) {
    Reader r(std::span<const uint8_t>(pos, end), 0);
    auto reg = r.read_u8();
    if (!reg) return false;
    auto name = r.read_str();
    if (!name) return false;
    out = FunctionParam{*name, *reg};
    pos = r.get_ref().data();
    return true;
}

bool ValueCodec::next(const uint8_t*& pos, const uint8_t* end, Value& out) {
    Reader r(std::span<const uint8_t>(pos, end), 0);
    for (;;) {
        auto type = r.read_u8();
        if (!type) return false;
        if (*type > 9) continue;  // warned about when the action was read
        auto v = read_value(r, *type);
        if (!v) return false;
        out = *v;
        pos = r.get_ref().data();
        return true;
    }
}

std::string action_name(const Action& a) { return opcode_display(a.opcode()); }

std::string debug_string(const actions::Unknown& u) {
    return fmt::format("Unknown {{ opcode: {}, data: [{}] }}", u.opcode, fmt::join(u.data, ", "));
}

namespace {

std::string str(SwfStr s) { return debug_quoted(s.as_bytes_view()); }
std::string bytes(std::span<const uint8_t> b) { return fmt::format("[{} bytes]", b.size()); }

template <typename List, typename F>
std::string list(const List& l, F&& item) {
    std::string out = "[";
    bool first = true;
    for (const auto& x : l) {
        if (!first) out += ", ";
        first = false;
        out += item(x);
    }
    return out + "]";
}

std::string catch_var_text(const CatchVar& v) {
    if (const auto* reg = std::get_if<catch_var::Register>(&v))
        return fmt::format("Register({})", reg->register_index);
    return fmt::format("Var({})", str(std::get<catch_var::Var>(v).name));
}

// The fields of each operand struct, as "name: value, ...".
std::string fields(const actions::GotoFrame& a) { return fmt::format("frame: {}", a.frame); }
std::string fields(const actions::GetUrl& a) {
    return fmt::format("url: {}, target: {}", str(a.url), str(a.target));
}
std::string fields(const actions::StoreRegister& a) { return fmt::format("register: {}", a.register_index); }
std::string fields(const actions::ConstantPool& a) { return "strings: " + list(a.strings, str); }
std::string fields(const actions::WaitForFrame& a) {
    return fmt::format("frame: {}, num_actions_to_skip: {}", a.frame, a.num_actions_to_skip);
}
std::string fields(const actions::SetTarget& a) { return "target: " + str(a.target); }
std::string fields(const actions::GotoLabel& a) { return "label: " + str(a.label); }
std::string fields(const actions::WaitForFrame2& a) {
    return fmt::format("num_actions_to_skip: {}", a.num_actions_to_skip);
}
std::string fields(const actions::DefineFunction2& a) {
    auto param = [](const FunctionParam& p) { return fmt::format("{}@{}", str(p.name), p.register_index); };
    return fmt::format("name: {}, register_count: {}, params: {}, flags: {:#x}, actions: {}", str(a.name),
                       a.register_count, list(a.params, param), a.flags.bits, bytes(a.actions));
}
std::string fields(const actions::Try& a) {
    std::string out = "try: " + bytes(a.try_body());
    if (auto c = a.catch_body())
        out += fmt::format(", catch: {} {}", catch_var_text(c->first), bytes(c->second));
    if (auto f = a.finally_body()) out += ", finally: " + bytes(*f);
    return out;
}
std::string fields(const actions::With& a) { return "actions: " + bytes(a.actions); }
std::string fields(const actions::Push& a) {
    return "values: " + list(a.values, [](const Value& v) { return debug_string(v); });
}
std::string fields(const actions::Jump& a) { return fmt::format("offset: {}", a.offset); }
std::string fields(const actions::GetUrl2& a) { return fmt::format("flags: {:#x}", a.flags.bits); }
std::string fields(const actions::DefineFunction& a) {
    return fmt::format("name: {}, params: {}, actions: {}", str(a.name), list(a.params, str),
                       bytes(a.actions));
}
std::string fields(const actions::If& a) { return fmt::format("offset: {}", a.offset); }
std::string fields(const actions::GotoFrame2& a) {
    return fmt::format("set_playing: {}, scene_offset: {}", a.set_playing, a.scene_offset);
}

}  // namespace

std::string debug_string(const Value& v) {
    struct Text {
        std::string operator()(values::Undefined) const { return "Undefined"; }
        std::string operator()(values::Null) const { return "Null"; }
        std::string operator()(values::Bool b) const { return fmt::format("Bool({})", b.value); }
        std::string operator()(values::Int i) const { return fmt::format("Int({})", i.value); }
        std::string operator()(values::Float f) const {
            return fmt::format("Float({})", debug_float(f.value));
        }
        std::string operator()(values::Double d) const {
            return fmt::format("Double({})", debug_float(d.value));
        }
        std::string operator()(const values::Str& s) const { return fmt::format("Str({})", str(s.value)); }
        std::string operator()(values::Register r) const { return fmt::format("Register({})", r.index); }
        std::string operator()(values::ConstantPool c) const {
            return fmt::format("ConstantPool({})", c.index);
        }
    };
    return std::visit(Text{}, v);
}

std::string debug_string(const Action& a) {
    switch (a.kind()) {
#define VINDLE_AVM1_DEBUG_NONE(name) return #name;
#define VINDLE_AVM1_DEBUG_FIELDS(name) \
    return fmt::format("{} {{ {} }}", #name, fields(a.get<actions::name>()));
#define VINDLE_AVM1_DEBUG(name, byte, operands, pops, pushes) \
    case OpCode::name: VINDLE_AVM1_DEBUG_##operands(name)
        VINDLE_AVM1_ACTIONS(VINDLE_AVM1_DEBUG)
#undef VINDLE_AVM1_DEBUG
#undef VINDLE_AVM1_DEBUG_FIELDS
#undef VINDLE_AVM1_DEBUG_NONE
    }
    return debug_string(a.get<actions::Unknown>());
}

}  // namespace vindle::swf::avm1
