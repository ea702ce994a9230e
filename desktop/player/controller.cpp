/*
 * Keeps the players of one launch and decides which of them gets an event: the main pane's
 * selected tab or the companion in the side pane. create() puts the main movie at index 0 and the
 * companions after it, and the side methods rely on index 1 being the side movie. Events reach a
 * player through the delivery callback with that player locked. Since a second lock on the same
 * player ends the process, guards are dropped before another method locks it again. Focus and
 * pointer changes tell the old pane before the new one.
 */
#include "desktop/player/controller.hpp"

#include "frontend-utils/content.hpp"

namespace vindle::desktop {

// The wished mode is limited by what is allowed: Window without own_window_allowed gives Beside.
// No side pane counts as Hidden.
Placement placement_of(const std::optional<SidePane>& side) {
    if (!side) return Placement::Hidden;
    switch (side->mode) {
        case SideMode::Hidden: return Placement::Hidden;
        case SideMode::Beside: return Placement::Beside;
        case SideMode::Window: return side->own_window_allowed ? Placement::OwnWindow : Placement::Beside;
    }
    // Reached only by a value outside the enumerators.
    return Placement::Hidden;
}

namespace {

using ScriptPane = frontend_utils::SidePane;

ScriptPane::Mode script_mode(SideMode m) {
    switch (m) {
        case SideMode::Hidden: return ScriptPane::Mode::Hidden;
        case SideMode::Beside: return ScriptPane::Mode::SideBySide;
        case SideMode::Window: return ScriptPane::Mode::Ex;
    }
    return ScriptPane::Mode::Hidden;
}

// The inverse of script_mode, so a mode survives the trip through the script pane unchanged.
SideMode side_mode(ScriptPane::Mode m) {
    switch (m) {
        case ScriptPane::Mode::Hidden: return SideMode::Hidden;
        case ScriptPane::Mode::SideBySide: return SideMode::Beside;
        case ScriptPane::Mode::Ex: return SideMode::Window;
    }
    return SideMode::Hidden;
}

}  // namespace

// The script runs on a translated copy, and side is written only after success, so a rejected
// script changes nothing.
bool run_side_script(SidePane& side, std::string_view script) {
    ScriptPane pane;
    pane.mode = script_mode(side.mode);
    pane.last_shown = script_mode(side.last_shown);
    if (!pane.run_script(script)) return false;
    side.mode = side_mode(pane.mode);
    // Hiding leaves the last shown mode alone.
    if (pane.mode != ScriptPane::Mode::Hidden) side.last_shown = side_mode(pane.last_shown);
    return true;
}

// Looks at the last shown mode, not the current one, so a hidden pane can still keep its room.
// Last shown as Window gives false if an own window is allowed, but true if it is not, since the
// pane would then appear beside.
bool keeps_side_room(const std::optional<SidePane>& side) {
    return side && (!side->own_window_allowed || side->last_shown != SideMode::Window);
}

PlayerController::PlayerController(Factory factory, Delivery delivery)
    : factory_(std::move(factory)), delivery_(std::move(delivery)) {}

void PlayerController::reset() {
    players_.clear();
    main_tab_ = 0;
    side_.reset();
    focused_ = pointer_ = menu_pane_ = Pane::Main;
    announced_gamepads_.clear();
}

// With companion_beside and two companions, index 0 is Main, 1 FirstCompanion and 2
// OtherCompanion; without it both companions are OtherCompanion. All share one bus, which is made
// only when there are companions.
void PlayerController::create(const LaunchOptions& options, const url::Url& movie) {
    reset();
    const bool beside = options.companion_beside && !options.companions.empty();
    std::shared_ptr<BusState> bus = options.companions.empty() ? nullptr : std::make_shared<BusState>();
    add(options, movie, MovieRole::Main, bus);
    for (size_t i = 0; i < options.companions.size(); ++i) {
        const MovieRole role = beside && i == 0 ? MovieRole::FirstCompanion : MovieRole::OtherCompanion;
        add(companion_options(options, options.companions[i]), options.companions[i].url, role, bus);
    }
    settle(beside);
}

void PlayerController::add(const LaunchOptions& options, const url::Url& movie, MovieRole role,
                           const std::shared_ptr<BusState>& bus) {
    players_.push_back(factory_(options, movie, role, bus));
}

void PlayerController::settle(bool beside) {
    main_tab_ = 0;
    focused_ = pointer_ = menu_pane_ = Pane::Main;
    announced_gamepads_.clear();
    gamepads_changed_ = true;
    side_.reset();
    // A side pane needs a second player, because its methods use index 1.
    if (beside && players_.size() > 1) side_ = SidePane{};
}

// Refused while a side pane exists, even a hidden one. The leaving events must go out before
// main_tab_ changes, as Pane::Main is resolved through it; later they would reach the new tab.
bool PlayerController::select_tab(size_t index) {
    if (index >= players_.size() || index == main_tab_ || side_) return false;
    handle_pane_event(Pane::Main, PlayerEvent{PlayerEvent::Kind::MouseLeave});
    handle_pane_event(Pane::Main, PlayerEvent{PlayerEvent::Kind::FocusLost});
    main_tab_ = index;
    handle_pane_event(Pane::Main, PlayerEvent{PlayerEvent::Kind::FocusGained});
    return true;
}

// The side movie is found only while it shows; a hidden one gives null here, though side_player()
// still returns it.
ActivePlayer* PlayerController::player_of(Pane pane) {
    if (pane == Pane::Main) return main_tab_ < players_.size() ? &players_[main_tab_] : nullptr;
    const Placement p = placement();
    if ((p == Placement::Beside || p == Placement::OwnWindow) && players_.size() > 1) return &players_[1];
    return nullptr;
}

// The result holds the player's lock. Let it go before calling anything that locks the same pane.
std::optional<SharedPlayer::Guard> PlayerController::pane(Pane pane) {
    if (ActivePlayer* p = player_of(pane)) return p->lock();
    return std::nullopt;
}

std::optional<SharedPlayer::Guard> PlayerController::side_player() {
    if (side_ && players_.size() > 1) return players_[1].lock();
    return std::nullopt;
}

std::optional<SharedPlayer::Guard> PlayerController::beside_player() {
    if (placement() == Placement::Beside && players_.size() > 1) return players_[1].lock();
    return std::nullopt;
}

std::optional<SharedPlayer::Guard> PlayerController::side_window_player() {
    if (placement() == Placement::OwnWindow && players_.size() > 1) return players_[1].lock();
    return std::nullopt;
}

// False can mean no player in the pane, a suspended one, or the delivery's own answer.
bool PlayerController::handle_pane_event(Pane which, const PlayerEvent& event) {
    auto p = pane(which);
    if (!p) return false;
    if ((*p)->run_state() == RunState::Suspended) return false;
    return delivery_(**p, event);
}

// Locks one player at a time and, unlike handle_pane_event, delivers to suspended ones too.
void PlayerController::send_to_all(const std::vector<ActivePlayer*>& players, const PlayerEvent& event) {
    for (ActivePlayer* player : players) {
        auto p = player->lock();
        delivery_(*p, event);
    }
}

void PlayerController::set_pointer(Pane which) {
    if (which == pointer_) return;
    if (which == Pane::Side && placement() == Placement::Hidden) return;
    // The old pane's guard ends with this block, before the new pane is locked.
    if (auto old = pane(pointer_)) {
        delivery_(**old, PlayerEvent{PlayerEvent::Kind::MouseLeave});
        (*old)->mouse_in_stage = false;
    }
    pointer_ = which;
    if (auto now = pane(which)) (*now)->mouse_in_stage = true;
}

void PlayerController::cursor_left() {
    if (pointer_ != Pane::Side) return;
    // The guard ends with this statement. Held any longer, it would make the lock in the next call
    // fail.
    if (auto p = pane(Pane::Side)) (*p)->mouse_in_stage = false;
    handle_pane_event(Pane::Side, PlayerEvent{PlayerEvent::Kind::MouseLeave});
}

// Losing focus leaves focused_ on Side, so its return sends only FocusGained. Coming from Main,
// that pane loses focus first.
void PlayerController::set_window_focus(bool focused) {
    if (!focused) {
        handle_pane_event(Pane::Side, PlayerEvent{PlayerEvent::Kind::FocusLost});
    } else if (focused_ == Pane::Side) {
        handle_pane_event(Pane::Side, PlayerEvent{PlayerEvent::Kind::FocusGained});
    } else if (placement() != Placement::Hidden) {
        handle_pane_event(Pane::Main, PlayerEvent{PlayerEvent::Kind::FocusLost});
        focused_ = Pane::Side;
        handle_pane_event(Pane::Side, PlayerEvent{PlayerEvent::Kind::FocusGained});
    }
}

// Call after the mode has changed, with the placement from before. Going from OwnWindow to Beside
// keeps the focus on the side; hiding gives it back to Main.
void PlayerController::side_moved(Placement old) {
    const Placement now = placement();
    if (now == old) return;
    const bool pointer_was_side = pointer_ == Pane::Side;
    pointer_ = menu_pane_ = Pane::Main;
    bool move_focus = false;
    if (now != Placement::Beside && focused_ == Pane::Side) {
        focused_ = Pane::Main;
        move_focus = true;
    }
    if (players_.size() > 1) {
        // Locked by index, because pane(Pane::Side) finds nothing once the side is hidden and the
        // movie would miss its leaving events.
        auto p = players_[1].lock();
        if (pointer_was_side) {
            delivery_(*p, PlayerEvent{PlayerEvent::Kind::MouseLeave});
            p->mouse_in_stage = false;
        }
        if (move_focus) delivery_(*p, PlayerEvent{PlayerEvent::Kind::FocusLost});
    }
    if (move_focus) handle_pane_event(Pane::Main, PlayerEvent{PlayerEvent::Kind::FocusGained});
}

void PlayerController::hide_side() {
    // Read before the mode changes, or side_moved() would see no difference and return at once.
    const Placement old = placement();
    if (side_) side_->mode = SideMode::Hidden;
    side_moved(old);
}

}  // namespace vindle::desktop
