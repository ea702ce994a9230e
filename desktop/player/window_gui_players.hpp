#pragma once
// The GUI's view of the window's players: each pane's player as the menus,
// sound, debug and full-screen controls reach it, and the player controller as
// the GUI controller opens and closes a movie through it.

#include <memory>

#include "desktop/player/controller.hpp"
#include "desktop/shell/app.hpp"

namespace vindle::desktop::gui {
class GuiPlayer;
}

namespace vindle::desktop {

class GuiPlayers;

// A pane's player as the GUI sees it; every call finds the pane's player anew
// (none there: the call does nothing).
std::shared_ptr<gui::GuiPlayer> make_pane_gui_player(PlayerController& controller, Pane pane, MainWindow& w);

// The controller's players as the GUI controller opens and closes a movie through them.
std::unique_ptr<GuiPlayers> make_controller_gui_players(PlayerController& controller);

}  // namespace vindle::desktop
