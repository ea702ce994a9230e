/*
 * Maps page keys and short ids to the firm's games, and a report's reason to the label shown for
 * it. known_game gives the short id for a page key, and game_title accepts that id to find the
 * title and tracker number in the GAMES table.
 */
#include "desktop/reports/games.hpp"

#include "desktop/reports/report.hpp"

namespace vindle::reports {

namespace {

struct Game {
    std::string_view title, id, key;
    uint32_t number;
};
constexpr std::array<Game, 6> GAMES = {{
    {"Bramblecrest", "bcst", "bramblecrest", 9},
    {"Bramblecrest Realms", "bcrm", "bramblerealms", 1},
    {"Wyvernsong", "wvsg", "wyvernsong", 3},
    {"Cogmarch", "cgmh", "cogmarch", 2},
    {"Vantablade", "vtbd", "vantablade", 5},
    {"Spiritforge", "spfg", "spiritforge", 4},
}};

}  // namespace

// Matching is case-sensitive. Vantablade goes by prefix, so "vantablade-2" also gives "vtbd"; the
// other keys must match whole.
std::optional<std::string_view> known_game(std::string_view key) {
    if (key == "bcst" || key == "bramblecrest") return "bcst";
    if (key == "bcrm" || key == "bramblerealms") return "bcrm";
    if (key == "wvsg" || key == "wyvernsong") return "wvsg";
    if (key == "cgmh" || key == "cogmarch") return "cgmh";
    if (key == "spfg" || key == "spiritforge") return "spfg";
    if (key.starts_with("vantablade")) return "vtbd";
    return std::nullopt;
}

GameTitle game_title(std::string_view id) {
    for (const Game& g : GAMES) {
        // The title lookup knows every page key but that of Bramblecrest Realms.
        if (id == g.id || (id == g.key && g.key != "bramblerealms"))
            return GameTitle{std::string(g.title), g.number};
    }
    // An unlisted "abc" comes back as its own title with number 0.
    return GameTitle{std::string(id), 0};
}

namespace reportnow {

// The returned view points at static text, so it may outlive the report.
std::string_view problem_label(const Report& report) {
    if (report.reason)
        for (const Reason& r : REASONS)
            if (*report.reason == r.key) return r.label;
    return "Other";
}

}  // namespace reportnow
}  // namespace vindle::reports
