// The player wrapper: the controller's panes over headless active players.

#include "desktop/tests/active_player_test_util.hpp"

namespace vindle::desktop {
namespace {

// Runs a PlayerController without a window and records what it does on both sides: the factory
// notes the options and bus of each player it makes, and the event callback notes which player got
// which event. The controller is declared last because its callbacks write into the members above
// it, so those have to be built before it and outlive it.
struct ControllerFixture {
    PlayerFixture f;
    // Events in the order of delivery, each with the id of the player that got it. Tests compare
    // the whole list, so a surplus or swapped event fails as well as a missing one.
    std::vector<std::pair<uint64_t, PlayerEvent::Kind>> delivered;
    // The event callback is handed a Player and not its id, so the factory files each id under the
    // address of the player behind the lock.
    std::map<const Player*, uint64_t> ids;
    // What the factory was given, player by player.
    std::vector<std::pair<LaunchOptions, std::shared_ptr<BusState>>> made;
    PlayerController controller{[this](const LaunchOptions& options, const url::Url& url, MovieRole role,
                                       const std::shared_ptr<BusState>& bus) {
                                    auto in = f.inputs(url, role);
                                    in.options = options;
                                    in.companion_bus = bus;
                                    made.emplace_back(options, bus);
                                    ActivePlayer p(std::move(in));
                                    ids[&*p.lock()] = p.id().value;
                                    return p;
                                },
                                [this](Player& p, const PlayerEvent& e) {
                                    delivered.emplace_back(ids[&p], e.kind);
                                    // The callback accepts everything, so a false from
                                    // handle_pane_event in these tests is the controller's own
                                    // refusal.
                                    return true;
                                }};
    LaunchOptions options(bool beside, size_t companions) {
        auto o = f.inputs(f.sample()).options;
        o.companion_beside = beside;
        // Each companion is the same sample movie without a name. With companions set to 2 the
        // controller ends up with three players, the main movie at index 0.
        for (size_t i = 0; i < companions; ++i) o.companions.push_back({f.sample(), std::nullopt});
        return o;
    }
    // Looks into the current players, so it needs a create() before it and an index below the
    // number of players.
    uint64_t id(size_t i) { return controller.players()[i].id().value; }
    ~ControllerFixture() { controller.reset(); }
};

// Before create() neither pane has a player: events are refused with false, and send_to_all
// reaches nobody.
TEST(PlayerController, NoMovieDropsEverything) {
    ControllerFixture c;
    EXPECT_FALSE(c.controller.handle_pane_event(Pane::Main, {}));
    EXPECT_FALSE(c.controller.handle_pane_event(Pane::Side, {}));
    c.controller.send_to_all({}, {});
    EXPECT_TRUE(c.delivered.empty());
}

TEST(PlayerController, PlacementTable) {
    using M = SideMode;
    using P = Placement;
    // A window of its own needs both the mode and the permission in the first field: Window with
    // true gives OwnWindow, Window with false falls back to Beside. Having no side pane at all
    // counts as Hidden.
    const std::vector<std::tuple<std::optional<SidePane>, P>> cases{
        {std::nullopt, P::Hidden},
        {SidePane{true, M::Hidden, M::Hidden}, P::Hidden},
        {SidePane{false, M::Beside, M::Hidden}, P::Beside},
        {SidePane{true, M::Window, M::Hidden}, P::OwnWindow},
        {SidePane{false, M::Window, M::Hidden}, P::Beside},
    };
    for (const auto& [side, placement] : cases) EXPECT_EQ(placement_of(side), placement);
}

// The movie's page scripts move the companion; showing it records where, and
// the main window keeps room beside its movie unless the companion was last
// shown in a window of its own (and may have one).
TEST(PlayerController, PageScriptsMoveTheCompanion) {
    using M = SideMode;
    // Each row is a start state, a script and the state it must leave. Hiding changes the mode but
    // keeps last_shown, which the room depends on: toggleEx() from Window leaves mode Hidden and
    // last_shown Window, so no room is kept, yet the same row without the permission for a window
    // keeps it.
    struct Case {
        M mode, last_shown;
        bool own_window_allowed;
        // The script has to be a known call with its parentheses. "toggleView() ;" shows that a
        // space and a semicolon after it do no harm, while "toggleSbS" alone is refused and leaves
        // the state as it was.
        const char* script;
        // Accepted does not mean changed: toggleView() on a companion that was never shown returns
        // true and leaves it hidden.
        bool accepted;
        M mode_after, last_after;
        bool room_after;
    } cases[] = {
        // Never shown: room is kept.
        {M::Hidden, M::Hidden, true, "hideLog()", true, M::Hidden, M::Hidden, true},
        {M::Hidden, M::Hidden, true, "toggleSbS()", true, M::Beside, M::Beside, true},
        {M::Hidden, M::Hidden, true, "toggleEx()", true, M::Window, M::Window, false},
        {M::Hidden, M::Hidden, true, "toggleView()", true, M::Hidden, M::Hidden, true},
        {M::Beside, M::Beside, true, "toggleSbS()", true, M::Hidden, M::Beside, true},
        {M::Beside, M::Beside, true, "toggleEx()", true, M::Window, M::Window, false},
        {M::Beside, M::Beside, true, "toggleView() ;", true, M::Window, M::Window, false},
        {M::Window, M::Window, true, "toggleView()", true, M::Beside, M::Beside, true},
        {M::Window, M::Window, true, "toggleEx()", true, M::Hidden, M::Window, false},
        {M::Window, M::Window, true, "hideLog()", true, M::Hidden, M::Window, false},
        {M::Window, M::Window, true, "toggleSbS()", true, M::Beside, M::Beside, true},
        // After a window could not be opened, room stays kept.
        {M::Window, M::Window, false, "toggleEx()", true, M::Hidden, M::Window, true},
        {M::Beside, M::Beside, true, "alert(1)", false, M::Beside, M::Beside, true},
        {M::Beside, M::Beside, true, "toggleSbS", false, M::Beside, M::Beside, true},
    };
    for (const auto& c : cases) {
        // Built anew for each row, since the script changes it in place and the checks below read
        // the result.
        SidePane side{c.own_window_allowed, c.mode, c.last_shown};
        EXPECT_EQ(run_side_script(side, c.script), c.accepted) << c.script;
        EXPECT_EQ(side.mode, c.mode_after) << c.script << " from " << int(c.mode);
        EXPECT_EQ(side.last_shown, c.last_after) << c.script << " from " << int(c.mode);
        EXPECT_EQ(keeps_side_room(side), c.room_after) << c.script << " from " << int(c.mode);
    }
    EXPECT_FALSE(keeps_side_room(std::nullopt));
}

TEST(PlayerController, HiddenCompanionPanesAndPointer) {
    ControllerFixture c;
    c.controller.create(c.options(true, 1), c.f.sample());
    ASSERT_EQ(c.controller.players().size(), 2u);
    EXPECT_EQ(c.controller.placement(), Placement::Hidden);
    EXPECT_FALSE(c.controller.pane(Pane::Side));
    EXPECT_TRUE(c.controller.side_player());
    // The pointer cannot enter a pane that is not there, so it stays on Main and the main player
    // gets no MouseLeave.
    c.controller.set_pointer(Pane::Side);
    EXPECT_EQ(c.controller.pointer(), Pane::Main);
    c.controller.set_pointer(Pane::Main);
    EXPECT_TRUE(c.delivered.empty());
    c.controller.hide_side();
    EXPECT_TRUE(c.delivered.empty());

    using K = PlayerEvent::Kind;
    c.controller.side()->mode = SideMode::Beside;
    // side_moved() is told the placement before the change, because the new one follows from the
    // mode already set. From here on the side can take the pointer.
    c.controller.side_moved(Placement::Hidden);
    c.controller.set_pointer(Pane::Side);
    EXPECT_EQ(c.delivered, (decltype(c.delivered){{c.id(0), K::MouseLeave}}));
    c.delivered.clear();
    // Focus to the side, then the companion moves to its own window.
    c.controller.set_window_focus(true);
    // The loss is delivered before the gain, so the two players are not both told that they have
    // the focus.
    EXPECT_EQ(c.delivered, (decltype(c.delivered){{c.id(0), K::FocusLost}, {c.id(1), K::FocusGained}}));
    c.delivered.clear();
    // This has to be read before the mode changes, since placement() follows the mode: it is
    // Beside here and no longer after the next line.
    const Placement old = c.controller.placement();
    c.controller.side()->mode = SideMode::Window;
    c.controller.side_moved(old);
    // The companion's player first loses pointer and focus, then the main player gains the focus.
    // The main player gets no pointer event, although pointer() is back on Main.
    EXPECT_EQ(c.delivered,
              (decltype(c.delivered){
                  {c.id(1), K::MouseLeave}, {c.id(1), K::FocusLost}, {c.id(0), K::FocusGained}}));
    EXPECT_EQ(c.controller.pointer(), Pane::Main);
    EXPECT_EQ(c.controller.menu_pane(), Pane::Main);
    EXPECT_EQ(c.controller.focused(), Pane::Main);
}

// The same event is refused while the player is Suspended and accepted in StepOnce, so stepping
// counts as running here.
TEST(PlayerController, SuspendedPlayersGetNoPaneEvents) {
    ControllerFixture c;
    c.controller.create(c.options(false, 0), c.f.sample());
    c.controller.players()[0].lock()->set_run_state(RunState::Suspended);
    EXPECT_FALSE(c.controller.handle_pane_event(Pane::Main, PlayerEvent::of(PlayerEvent::Kind::FocusGained)));
    c.controller.players()[0].lock()->set_run_state(RunState::StepOnce);
    EXPECT_TRUE(c.controller.handle_pane_event(Pane::Main, PlayerEvent::of(PlayerEvent::Kind::FocusGained)));
    c.controller.reset();
    EXPECT_FALSE(c.controller.pane(Pane::Main));
}

// The companions of a movie get their own options (the query of their URL as
// parameters, their name as title, no base or spoofed URL, no companions) and
// share one LocalConnection bus with the main movie: a message the main movie
// sends reaches the companion. A movie without companions gets no shared bus.
TEST(PlayerController, CompanionsShareABusAndHaveTheirOwnOptions) {
    ControllerFixture c;
    // The message is repeated on every frame because one sent before the receiver has connected is
    // lost. This way it does not matter which movie runs first.
    const fs::path sender =
        compile_js(c.f.t.path, "sender",
                   "var lc = new LocalConnection();\n"
                   "this.onEnterFrame = function() { lc.send(\"_d40\", \"hello\", \"from main\"); };\n");
    const fs::path receiver = compile_js(c.f.t.path, "receiver",
                                         "var lc = new LocalConnection();\n"
                                         "lc.hello = function(s) { trace(\"heard \" + s); };\n"
                                         "trace(\"connected \" + lc.connect(\"_d40\"));\n");
    LaunchOptions o = c.options(false, 0);
    // These values are set on the main movie so that the checks below can show that the companion
    // does not inherit them.
    o.player_options.parameters = {{"main", "1"}};
    o.player_options.base_url = *url::Url::parse("https://example.org/");
    o.player_options.spoof_url = *url::Url::parse("https://example.org/page.html");
    o.title = "Main";
    // The query becomes the companion's parameters with its escapes decoded: a=1&b=x%20y gives
    // ("a", "1") and ("b", "x y").
    o.companions.push_back({*url::Url::parse(file_url(receiver).as_str() + "?a=1&b=x%20y"), "Log"});

    // Has to exist before create(), as the traces checked below are read from the log and only
    // lines logged from here on are captured.
    LogCapture logs;
    c.controller.create(o, file_url(sender));
    ASSERT_EQ(c.made.size(), 2u);
    ASSERT_NE(c.made[0].second, nullptr);
    EXPECT_EQ(c.made[0].second, c.made[1].second);
    const LaunchOptions& main = c.made[0].first;
    const LaunchOptions& companion = c.made[1].first;
    EXPECT_EQ(main.title, "Main");
    EXPECT_EQ(main.player_options.parameters.size(), 1u);
    EXPECT_EQ(companion.title, "Log");
    EXPECT_EQ(companion.player_options.parameters,
              (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"b", "x y"}}));
    EXPECT_FALSE(companion.player_options.base_url);
    EXPECT_FALSE(companion.player_options.spoof_url);
    EXPECT_TRUE(companion.companions.empty());

    // These point into the controller's own list, so they must not be used after the next
    // create(), which replaces the players.
    std::vector<const ActivePlayer*> players;
    for (const auto& p : c.controller.players()) players.push_back(&p);
    play_until(c.f.loop, players, [&] { return logs.count("heard from main") > 0; });
    EXPECT_EQ(logs.count("connected true"), 1u) << logs.text();
    // At least once and not exactly once, since the sender repeats itself, whereas the receiver
    // connects a single time.
    EXPECT_GE(logs.count("heard from main"), 1u) << logs.text();

    // The list grows with each create(), so it is cleared to make index 0 the new main movie.
    c.made.clear();
    c.controller.create(c.options(false, 0), file_url(sender));
    ASSERT_EQ(c.made.size(), 1u);
    EXPECT_EQ(c.made[0].second, nullptr);
}

// A chosen movie tab goes into the main pane: the old player gets MouseLeave
// and FocusLost, the new one FocusGained; the tab shown, an index past the
// players and a movie with a side pane change nothing.
TEST(PlayerController, SelectingATab) {
    ControllerFixture c;
    c.controller.create(c.options(false, 2), c.f.sample());
    ASSERT_EQ(c.controller.players().size(), 3u);
    using K = PlayerEvent::Kind;
    // The rows build on each other: 0 is already shown, 3 is one past the three players, 2
    // switches, 2 again is already shown, and 0 switches back.
    struct Case {
        size_t index;
        bool changed;
        size_t tab_after;
    } cases[] = {{0, false, 0}, {3, false, 0}, {2, true, 2}, {2, false, 2}, {0, true, 0}};
    // Follows the tab in the main pane, so that the expected events name the player that is
    // leaving it.
    size_t shown = 0;
    for (const auto& t : cases) {
        c.delivered.clear();
        EXPECT_EQ(c.controller.select_tab(t.index), t.changed) << t.index;
        EXPECT_EQ(c.controller.main_tab(), t.tab_after);
        if (t.changed) {
            EXPECT_EQ(c.delivered, (std::vector<std::pair<uint64_t, K>>{{c.id(shown), K::MouseLeave},
                                                                        {c.id(shown), K::FocusLost},
                                                                        {c.id(t.index), K::FocusGained}}));
            shown = t.index;
        } else {
            EXPECT_TRUE(c.delivered.empty());
        }
    }
    c.controller.create(c.options(true, 2), c.f.sample());
    // Drops whatever create() delivered, so that the list shows the events of select_tab() alone.
    c.delivered.clear();
    EXPECT_FALSE(c.controller.select_tab(2));
    EXPECT_EQ(c.controller.main_tab(), 0u);
    EXPECT_TRUE(c.delivered.empty());
}

}  // namespace
}  // namespace vindle::desktop
