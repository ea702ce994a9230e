#include "core/events.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace vindle {

namespace {

struct NamedCode {
    uint32_t code;
    std::string_view name;
};

constexpr std::array NAMED_CODES{
    NamedCode{0, "unknown"},        NamedCode{1, "mouse-left"},     NamedCode{2, "mouse-right"},
    NamedCode{4, "mouse-middle"},   NamedCode{8, "backspace"},      NamedCode{9, "tab"},
    NamedCode{13, "return"},        NamedCode{15, "command"},       NamedCode{16, "shift"},
    NamedCode{17, "control"},       NamedCode{18, "alt"},           NamedCode{19, "pause"},
    NamedCode{20, "caps-lock"},     NamedCode{21, "numpad"},        NamedCode{27, "escape"},
    NamedCode{32, "space"},         NamedCode{33, "pg-up"},         NamedCode{34, "pg-down"},
    NamedCode{35, "end"},           NamedCode{36, "home"},          NamedCode{37, "left"},
    NamedCode{38, "up"},            NamedCode{39, "right"},         NamedCode{40, "down"},
    NamedCode{45, "insert"},        NamedCode{46, "delete"},        NamedCode{106, "multiply"},
    NamedCode{107, "plus"},         NamedCode{108, "numpad-enter"}, NamedCode{109, "numpad-minus"},
    NamedCode{110, "numpad-period"}, NamedCode{111, "numpad-slash"}, NamedCode{144, "num-lock"},
    NamedCode{145, "scroll-lock"},  NamedCode{186, "semicolon"},    NamedCode{187, "equals"},
    NamedCode{188, "comma"},        NamedCode{189, "minus"},        NamedCode{190, "period"},
    NamedCode{191, "slash"},        NamedCode{192, "grave"},        NamedCode{219, "l-bracket"},
    NamedCode{220, "backslash"},    NamedCode{221, "r-bracket"},    NamedCode{222, "apostrophe"},
};

// The names made by rule: a prefix and a number, e.g. "key" 0-9 from 48.
struct CodeRange {
    uint32_t first;
    uint32_t last;
    std::string_view prefix;
    uint32_t first_number;  // the number the first code is named with
};

constexpr std::array CODE_RANGES{
    CodeRange{48, 57, "key", 0},
    CodeRange{96, 105, "numpad", 0},
    CodeRange{112, 135, "f", 1},
};

// Names for the generated ranges and letters live here, built once.
struct GeneratedNames {
    std::array<std::string, 256> names;
    GeneratedNames() {
        for (uint32_t c = 65; c <= 90; ++c) names[c] = std::string(1, static_cast<char>('a' + (c - 65)));
        for (const CodeRange& r : CODE_RANGES)
            for (uint32_t c = r.first; c <= r.last; ++c)
                names[c] = std::string(r.prefix) + std::to_string(r.first_number + (c - r.first));
    }
};

const GeneratedNames& generated() {
    static const GeneratedNames names;
    return names;
}

}  // namespace

std::optional<std::string_view> KeyCode::name() const {
    for (const NamedCode& n : NAMED_CODES)
        if (n.code == value) return n.name;
    if (value < 256 && !generated().names[value].empty()) return std::string_view(generated().names[value]);
    return std::nullopt;
}

std::optional<KeyCode> KeyCode::from_name(std::string_view name) {
    for (const NamedCode& n : NAMED_CODES)
        if (n.name == name) return KeyCode{n.code};
    const auto& names = generated().names;
    for (uint32_t c = 0; c < names.size(); ++c)
        if (!names[c].empty() && names[c] == name) return KeyCode{c};
    return std::nullopt;
}

std::optional<KeyCode> key_code_of(MouseButton button) {
    switch (button) {
        case MouseButton::Left: return KeyCode::MOUSE_LEFT;
        case MouseButton::Right: return KeyCode::MOUSE_RIGHT;
        case MouseButton::Middle: return KeyCode::MOUSE_MIDDLE;
        case MouseButton::Unknown: break;
    }
    return std::nullopt;
}

int32_t pixels_to_twips_saturating(double pixels) {
    const double twips = pixels * 20.0;
    if (std::isnan(twips)) return 0;
    if (twips <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (twips >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(twips);
}

bool operator==(const MouseWheelDelta& a, const MouseWheelDelta& b) {
    if (std::isnan(a.amount) && std::isnan(b.amount)) return true;
    if (a.unit == b.unit) return a.amount == b.amount;
    const double pa = a.unit == MouseWheelDelta::Unit::Lines ? a.amount * 100.0 : a.amount;
    const double pb = b.unit == MouseWheelDelta::Unit::Lines ? b.amount * 100.0 : b.amount;
    return pa == pb;
}

std::optional<ButtonKeyCode> ButtonKeyCode::from_u8(uint8_t byte) {
    if (byte <= 6 || byte == 8 || (byte >= 13 && byte <= 19) || (byte >= 32 && byte <= 126))
        return ButtonKeyCode{byte};
    return std::nullopt;
}

}  // namespace vindle
