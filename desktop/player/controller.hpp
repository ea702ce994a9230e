#pragma once
// The window's players and the panes that show them: the main movie, and the
// companion beside it, in its own window or hidden. Every input of the window
// reaches a player through here, each player try-locked for one call and
// released before the next.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/events.hpp"
#include "desktop/player/active_player.hpp"

namespace vindle::desktop {

enum class Pane : uint8_t { Main = 0, Side = 1 };
enum class SideMode : uint8_t { Hidden = 0, Beside = 1, Window = 2 };
enum class Placement : uint8_t { Hidden = 0, Beside = 1, OwnWindow = 2 };

struct SidePane {
    bool own_window_allowed = true;
    SideMode mode = SideMode::Hidden;
    SideMode last_shown = SideMode::Hidden;
};

Placement placement_of(const std::optional<SidePane>& side);
// Applies one of the movie's page scripts (hideLog(), toggleSbS(), toggleEx(),
// toggleView()) to the companion's mode; false for any other script.
bool run_side_script(SidePane& side, std::string_view script);
// Whether the main window keeps room for the side pane: a companion never
// shown, or last shown beside, or one that cannot have a window of its own.
bool keeps_side_room(const std::optional<SidePane>& side);

class PlayerController {
public:
    // Builds one player for a movie and its role, on the LocalConnection bus
    // of the movie's players (none: a bus of its own).
    using Factory = std::function<ActivePlayer(const LaunchOptions&, const url::Url&, MovieRole,
                                               const std::shared_ptr<BusState>&)>;
    // Hands an event to a locked player; true when the player handled it.
    using Delivery = std::function<bool(Player&, const PlayerEvent&)>;

    PlayerController(Factory factory, Delivery delivery);

    // Opens a movie: drops the players, builds the main movie and then each
    // companion (with its own options, all on one bus), and resets the panes.
    void create(const LaunchOptions& options, const url::Url& movie);
    // One more player at the end of the list (the GUI controller opens a movie
    // player by player); then `settle` once every player is there.
    void add(const LaunchOptions& options, const url::Url& movie, MovieRole role,
             const std::shared_ptr<BusState>& bus);
    // Tab 0, the main pane focused and under the pointer, and a hidden side
    // pane for the first companion when it plays beside the main movie.
    void settle(bool beside);
    // Shows player `index` in the main pane (a movie tab chosen): the old one
    // gets MouseLeave and FocusLost, the new one FocusGained. Nothing when the
    // index names no player, is the tab shown, or a side pane exists; true
    // when the tab changed.
    bool select_tab(size_t index);
    // Drops every player and resets the panes.
    void reset();

    // Lookups: a locked player or none (released by the caller).
    std::optional<SharedPlayer::Guard> pane(Pane pane);
    std::optional<SharedPlayer::Guard> side_player();
    std::optional<SharedPlayer::Guard> beside_player();
    std::optional<SharedPlayer::Guard> side_window_player();

    bool handle_pane_event(Pane pane, const PlayerEvent& event);
    void send_to_all(const std::vector<ActivePlayer*>& players, const PlayerEvent& event);

    void set_pointer(Pane pane);
    void set_focused(Pane pane) { focused_ = pane; }
    void set_menu_pane(Pane pane) { menu_pane_ = pane; }
    void cursor_left();
    void set_window_focus(bool focused);
    void side_moved(Placement old);
    void hide_side();

    Placement placement() const { return placement_of(side_); }
    std::vector<ActivePlayer>& players() { return players_; }
    std::optional<SidePane>& side() { return side_; }
    Pane focused() const { return focused_; }
    Pane pointer() const { return pointer_; }
    Pane menu_pane() const { return menu_pane_; }
    size_t main_tab() const { return main_tab_; }
    bool gamepads_changed() const { return gamepads_changed_; }

private:
    ActivePlayer* player_of(Pane pane);

    Factory factory_;
    Delivery delivery_;
    std::vector<ActivePlayer> players_;
    std::vector<uint32_t> announced_gamepads_;
    size_t main_tab_ = 0;
    Pane focused_ = Pane::Main;
    Pane pointer_ = Pane::Main;
    Pane menu_pane_ = Pane::Main;
    bool gamepads_changed_ = true;
    std::optional<SidePane> side_;
};

}  // namespace vindle::desktop
