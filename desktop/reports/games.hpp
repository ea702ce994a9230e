#pragma once
// The firm's games (short id, page key, title, tracker number) and the eight
// problem reasons a report can give.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vindle::reports {

struct Report;

struct Reason {
    std::string_view key;
    std::string_view label;
};
inline constexpr std::array<Reason, 8> REASONS = {{
    {"wont_start", "Game won't start"},
    {"black_screen", "Black or frozen screen"},
    {"crashed", "Crashed"},
    {"slow", "Slow or laggy"},
    {"graphics", "Graphics look wrong"},
    {"sound", "Sound"},
    {"input", "Keyboard/mouse/touch"},
    {"other", "Other"},
}};

// A page key (lower-cased by the caller) to a game's short id.
std::optional<std::string_view> known_game(std::string_view key);

struct GameTitle {
    std::string title;
    uint32_t tracker_number = 0;
};
// The title and tracker number of a game id; the id itself and 0 for others.
GameTitle game_title(std::string_view id);

namespace reportnow {
// The label of the report's reason; "Other" for none or an unknown one.
std::string_view problem_label(const Report& report);
}  // namespace reportnow

}  // namespace vindle::reports
