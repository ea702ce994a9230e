/*
 * Routes window input to the movie in the right pane, keeping the state this needs: last pointer
 * positions, one waiting pointer move, the listed touches and the open context menu. A handler
 * picks the pane from the input source, the placement and the controller's pointer or focus, then
 * passes a WindowInput to the sink; player_sink makes one that feeds the controller. Pointer moves
 * instead wait in pending_mouse_move until the caller runs send_mouse_move, which no handler here
 * does itself.
 */
#include "desktop/input/movie_input.hpp"

#include <algorithm>

#include "base/log.hpp"

namespace vindle::desktop {

MovieInput::MovieInput(PlayerController& controller, Sink sink)
    : controller_(controller), sink_(std::move(sink)) {}

// The returned function keeps a reference to the controller, so the controller has to outlive it.
MovieInput::Sink player_sink(PlayerController& controller) {
    return [&controller](Pane pane, const WindowInput& input) {
        bool handled = false;
        // The first touch down (marked with the left button) acts as the mouse.
        const bool primary = input.kind != WindowInput::Kind::Touch || input.button == MouseButton::Left;
        // The call stands left of the || so that an event is still delivered after an earlier one
        // was handled; a touch start gives two, a move and a press.
        for (const PlayerEvent& e : to_player_events(input, primary))
            handled = controller.handle_pane_event(pane, e) || handled;
        return handled;
    };
}

Pane MovieInput::input_pane() const {
    // The companion in its own window counts as the main pane here.
    if (controller_.placement() == Placement::OwnWindow) return Pane::Main;
    return controller_.focused();
}

// The old pane loses focus before the controller switches and the new one gains it after, so
// neither sees the two out of order. A hidden side pane never takes the focus.
void MovieInput::move_focus_to(Pane pane) {
    const Pane old = controller_.focused();
    if (pane == old) return;
    if (pane != Pane::Main && controller_.placement() == Placement::Hidden) return;
    send(old, WindowInput::of(WindowInput::Kind::FocusLost));
    controller_.set_focused(pane);
    send(pane, WindowInput::of(WindowInput::Kind::FocusGained));
}

void MovieInput::send_mouse_move() {
    if (!pending_mouse_move) return;
    // Copied out and cleared before the sink runs, so the same move cannot be handed over twice.
    auto [pane, at] = *pending_mouse_move;
    pending_mouse_move.reset();
    last_mouse_move = now();
    ++mouse_moves;
    controller_.set_pointer(pane);
    WindowInput move = WindowInput::of(WindowInput::Kind::MouseMove);
    move.x = at.first;
    move.y = at.second;
    send(pane, move);
    check_redraw();
}

// Overwrites any waiting move, so only the newest position is sent. A repeated position queues
// nothing, and a menu opened from this window swallows the move before it is stored.
void MovieInput::cursor_moved(InputSource source, double x, double y) {
    if (menu && menu->source == source) return;
    if (source == InputSource::SideWindow) {
        if (side_pointer_position == std::pair{x, y}) return;
        side_pointer_position = {x, y};
        pending_mouse_move = {Pane::Side, {x, y}};
        return;
    }
    if (cursor_position == std::pair{x, y}) return;
    cursor_position = {x, y};
    const Pane pane = pane_at(x);
    pending_mouse_move = {pane, to_movie(pane, {x, y})};
}

void MovieInput::cursor_entered(InputSource source) {
    Pane pane = Pane::Side;
    if (source == InputSource::MainWindow) {
        pane = controller_.pointer();
        // The pointer may last have been over the side pane; with that pane in its own window,
        // entering the main window must mean the main pane.
        if (pane == Pane::Side && controller_.placement() == Placement::OwnWindow) pane = Pane::Main;
    }
    controller_.set_pointer(pane);
    if (auto p = controller_.pane(pane)) {
        (*p)->mouse_in_stage = true;
        // Read before the pane's handle is given up, because the redraw callback runs only after
        // the release.
        const bool render = (*p)->needs_render();
        p.reset();
        if (render) check_redraw();
    }
}

void MovieInput::cursor_left(InputSource source) {
    if (source == InputSource::SideWindow) {
        controller_.cursor_left();
        return;
    }
    const Pane pane = controller_.pointer();
    // The pointer already belongs to the side pane's own window, so the main pane gets no leave
    // event.
    if (pane == Pane::Side && controller_.placement() == Placement::OwnWindow) {
        check_redraw();
        return;
    }
    if (auto p = controller_.pane(pane)) (*p)->mouse_in_stage = false;
    send(pane, WindowInput::of(WindowInput::Kind::MouseLeave));
    check_redraw();
}

void MovieInput::mouse_input(InputSource source, MouseButton button, bool pressed) {
    if (menu && menu->source == source) return;
    Pane pane = Pane::Side;
    // Presses use the last stored pointer position, since the caller passes none.
    std::pair<double, double> at = side_pointer_position;
    if (source == InputSource::MainWindow) {
        pane = pane_at(cursor_position.first);
        at = to_movie(pane, cursor_position);
    }
    controller_.set_pointer(pane);
    WindowInput e = WindowInput::of(pressed ? WindowInput::Kind::MouseDown : WindowInput::Kind::MouseUp);
    e.x = at.first;
    e.y = at.second;
    e.button = button;
    if (!pressed) {
        send(pane, e);
        check_redraw();
        return;
    }
    // Focus moves first, so the movie has gained it by the time the press arrives. A release
    // leaves the focus alone.
    move_focus_to(pane);
    const bool handled = send(pane, e);
    if (!handled && button == MouseButton::Right && controller_.pane(pane)) {
        // The movie left the right click to the host: the context menu opens.
        on_menu_opening();
        check_redraw();
        // A menu opened from the other window may still be up; its player gets the closing event
        // before the new menu replaces it.
        close_context_menu();
        controller_.set_menu_pane(pane);
        // While the menu is open, mouse input from its window is ignored, so the real release
        // never reaches the movie. This stored one takes its place when the menu closes.
        WindowInput close = WindowInput::of(WindowInput::Kind::MouseUp);
        close.x = at.first;
        close.y = at.second;
        close.button = MouseButton::Right;
        menu = ContextMenu{close, pane, source, std::nullopt, false};
    }
    check_redraw();
}

void MovieInput::close_context_menu() {
    if (!menu) return;
    ContextMenu m = std::move(*menu);
    // Cleared before sending, so a nested call finds no menu and the close event goes out once.
    menu.reset();
    send(m.pane, m.close_event);
}

void MovieInput::mouse_wheel(InputSource source, const WindowEvent& wheel, double scale_factor) {
    if (menu && menu->source == source) return;
    WindowInput e = WindowInput::of(WindowInput::Kind::MouseWheel);
    if (wheel.wheel_in_pixels) {
        e.wheel_unit = WheelUnit::Pixels;
        // Pixel deltas become scale-independent: 30 pixels at a scale of 1.5 give 20. A scale of
        // zero or less counts as 1.
        e.wheel = wheel.dy / (scale_factor > 0 ? scale_factor : 1.0);
    } else {
        e.wheel_unit = WheelUnit::Lines;
        e.wheel = wheel.dy;
    }
    const Pane pane = source == InputSource::SideWindow ? Pane::Side : controller_.pointer();
    send(pane, e);
    check_redraw();
}

void MovieInput::keyboard_input(InputSource source, const WindowEvent& key) {
    if (menu && menu->source == source) return;
    Pane pane;
    // With the side pane in its own window the receiving window decides; otherwise keys from the
    // main window follow the focused pane.
    if (controller_.placement() == Placement::OwnWindow)
        pane = source == InputSource::MainWindow ? Pane::Main : Pane::Side;
    else
        pane = source == InputSource::SideWindow ? Pane::Side : controller_.focused();
    WindowInput e = WindowInput::of(key.flag ? WindowInput::Kind::KeyDown : WindowInput::Kind::KeyUp);
    e.key = key.key;
    send(pane, e);
    if (key.flag) {
        // A press gives either an editing command or its text, after the KeyDown: Ctrl+C sends
        // Copy and no letter.
        if (auto control = text_control_of(key.key, modifiers)) {
            WindowInput c = WindowInput::of(WindowInput::Kind::TextControl);
            c.control = *control;
            send(pane, c);
        } else {
            for (char32_t ch : utf8_characters(key.text)) {
                WindowInput t = WindowInput::of(WindowInput::Kind::TextInput);
                t.character = ch;
                send(pane, t);
            }
        }
    }
    check_redraw();
}

bool MovieInput::touch_is_movies(uint64_t id) const {
    return std::any_of(movie_touches.begin(), movie_touches.end(),
                       [&](const auto& t) { return t.first == id; });
}

void MovieInput::touch(InputSource source, const WindowEvent& t) {
    if (!touch_noted_) {
        touch_noted_ = true;
        vindle::logger("vindle_desktop::app")
            ->info(
                "Touch: touches reach the movie, the first one down acting as the mouse, as Flash Player "
                "took them");
    }
    if (menu && menu->source == source) return;
    using Phase = WindowEvent::TouchPhase;
    auto listed = std::find_if(movie_touches.begin(), movie_touches.end(),
                               [&](const auto& e) { return e.first == t.touch_id; });
    Pane pane = Pane::Main;
    if (t.phase != Phase::Started) {
        if (listed == movie_touches.end()) return;
        // Later phases stay with the pane where the touch began, even when the finger slides over
        // the other one.
        pane = listed->second;
    } else {
        pane = source == InputSource::SideWindow ? Pane::Side : pane_at(t.x);
        // A repeated start for a listed id drops the old entry and rejoins at the back, so an id
        // is listed once.
        if (listed != movie_touches.end()) movie_touches.erase(listed);
        movie_touches.emplace_back(t.touch_id, pane);
    }
    std::pair<double, double> at{t.x, t.y};
    if (source == InputSource::SideWindow)
        side_pointer_position = at;
    else
        at = to_movie(pane, at);
    // Decided before an ended touch is erased; otherwise the first finger's lift would no longer
    // count as primary and the mouse would stay pressed.
    const bool primary = !movie_touches.empty() && movie_touches.front().first == t.touch_id;
    if (t.phase == Phase::Started) {
        controller_.set_pointer(pane);
        move_focus_to(pane);
    } else if (t.phase == Phase::Ended || t.phase == Phase::Cancelled) {
        std::erase_if(movie_touches, [&](const auto& e) { return e.first == t.touch_id; });
    }
    WindowInput e = WindowInput::of(WindowInput::Kind::Touch);
    e.x = at.first;
    e.y = at.second;
    e.touch_id = static_cast<uint32_t>(t.touch_id & 0xFFFFFFFFu);
    e.phase = t.phase;
    // Only the first touch down moves the mouse of the movie.
    e.button = primary ? MouseButton::Left : MouseButton::Unknown;
    send(pane, e);
    check_redraw();
}

void MovieInput::focused(bool f) {
    if (!f) {
        send(input_pane(), WindowInput::of(WindowInput::Kind::FocusLost));
        return;
    }
    // The main window regained focus while the side pane in its own window held it, so the focus
    // returns to the main pane.
    if (controller_.focused() == Pane::Side && controller_.placement() == Placement::OwnWindow) {
        send(Pane::Side, WindowInput::of(WindowInput::Kind::FocusLost));
        controller_.set_focused(Pane::Main);
        send(Pane::Main, WindowInput::of(WindowInput::Kind::FocusGained));
        return;
    }
    send(input_pane(), WindowInput::of(WindowInput::Kind::FocusGained));
}

void MovieInput::ime(const WindowEvent& event) {
    WindowInput e =
        WindowInput::of(event.kind == WindowEvent::Kind::ImePreedit ? WindowInput::Kind::ImePreedit
                                                                    : WindowInput::Kind::ImeCommit);
    e.text = event.text;
    e.cursor = event.cursor;
    send(input_pane(), e);
}

}  // namespace vindle::desktop
