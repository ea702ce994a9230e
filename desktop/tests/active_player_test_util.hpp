/*
 * Prepares the inputs for a headless player, compiles script text into movies and drives players
 * by hand until a condition holds. A test takes inputs from the fixture, makes its players from
 * them and passes the fixture's loop to play_until, so the loop being turned is the one whose
 * proxy the players hold. Saves, cache and preferences all lie under the fixture's directory.
 */
#pragma once
// The headless active player of active_player_test.cpp and
// player_controller_test.cpp, over the shared set-up of player_test_util.hpp.

#include "desktop/player/active_player.hpp"
#include "desktop/player/controller.hpp"
#include "desktop/tests/player_test_util.hpp"

namespace vindle::desktop {
namespace {

struct PlayerFixture {
    TempDir t;
    Loop loop;
    // Repeated calls on one fixture give the same config, save and cache paths, so players that
    // must not share stored data need a fixture each.
    ActivePlayerInputs inputs(const url::Url& movie, MovieRole role = MovieRole::Main) {
        auto prefs = preferences(t.path / "config");
        ActivePlayerInputs in{.options = LaunchOptions::from(prefs, std::nullopt),
                              .event_loop = loop.proxy(),
                              .movie_url = movie,
                              .font_database = std::make_shared<FontDatabase>(),
                              .preferences = prefs,
                              .role = role,
                              .width = 550,
                              .height = 400,
                              .audio_output = {},
                              .runtime = nullptr};
        in.options.save_directory = t.path / "saves";
        in.options.cache_directory = t.path / "cache";
        in.switches.raster_thread = false;
        return in;
    }
    url::Url sample() const {
        return *url::Url::parse("file://" +
                                fs::canonical(fs::path(VINDLE_SOURCE_DIR) / "examples/sample.swf").string());
    }
};

inline url::Url file_url(const fs::path& path) { return *url::Url::parse("file://" + path.string()); }

// An AVM1 movie (version 8) made from a script of js2avm1's JavaScript subset.
inline fs::path compile_js(const fs::path& dir, const std::string& name, const std::string& source) {
    write_file(dir / (name + ".js"), source);
    const fs::path out = dir / (name + ".swf");
    const std::string command = fmt::format("python3 '{}/tests/tools/js2avm1' '{}' --swf 8 -o '{}'",
                                            VINDLE_SOURCE_DIR, (dir / (name + ".js")).string(), out.string());
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return out;
}

// Runs loop turns and ticks the players until `done` holds (at most ~4 s).
inline void play_until(Loop& loop, const std::vector<const ActivePlayer*>& players,
                       const std::function<bool()>& done) {
    // 400 turns of 10 ms make the limit. Reaching it is not reported, so the caller must check its
    // condition afterwards.
    for (int i = 0; i < 400 && !done(); ++i) {
        loop.turn();
        for (const ActivePlayer* p : players) p->lock()->tick(50.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace
}  // namespace vindle::desktop
