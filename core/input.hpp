#pragma once
// The player's memory of the keyboard and the mouse buttons: which keys and
// buttons are down, which keys are toggled, the last key and character for the
// scripts' key queries, and the count of quick clicks.
//
//     InputManager input([] { return fixed_time; });     // the clock is injected
//     if (auto e = input.process(PlayerEvent::key_down(KeyCode{65}, U'a')))
//         ...                                             // e is the event to dispatch
//     input.is_key_down(KeyCode{65});                     // true
//
// Every key, mouse and text event passes through `process` first; an event it
// drops (a key released that was never pressed) reaches no script.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/events.hpp"

namespace vindle {

class InputManager {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // `clock` gives the time multi-clicks are counted with (the system clock
    // when empty).
    explicit InputManager(Clock clock = {});

    // Records one host event and gives the event to dispatch, with the click
    // index of a MouseDown filled in; none when the event is dropped.
    std::optional<PlayerEvent> process(const PlayerEvent& event);

    // Flips a key's toggle state, unless the code is 0 or the key is down.
    void toggle_key(KeyCode code);
    MouseButtons get_mouse_down_buttons() const;
    bool is_key_down(KeyCode code) const { return keys_down_.contains(code.value); }
    bool is_key_toggled(KeyCode code) const { return keys_toggled_.contains(code.value); }
    KeyCode last_key() const { return last_key_; }
    std::optional<char32_t> last_char() const { return last_char_; }
    // The index of the last press in its run of quick clicks (0 when none).
    uint32_t last_click_index() const { return last_click_ ? last_click_->index : 0; }
    // The key code each controller button gives (the host's mapping); a button
    // without one gives no key event.
    void set_gamepad_button_mapping(std::map<GamepadButton, KeyCode> mapping) {
        gamepad_mapping_ = std::move(mapping);
    }
    // The KeyUp events that release every key held now (window focus lost).
    std::vector<PlayerEvent> held_key_releases() const;

private:
    using KeyPosition = std::pair<uint32_t, KeyLocation>;
    static KeyPosition position_of(const PlayerEvent& key) { return {key.key_code.value, key.location}; }

    Clock clock_;
    std::map<KeyPosition, PlayerEvent> pressed_keys_;
    std::set<uint32_t> keys_down_;
    std::set<uint32_t> keys_toggled_;
    struct Click {
        double x = 0.0;
        double y = 0.0;
        uint32_t index = 0;
        std::chrono::system_clock::time_point time;
    };
    std::optional<Click> last_click_;
    KeyCode last_key_;
    std::optional<char32_t> last_char_;
    std::map<GamepadButton, KeyCode> gamepad_mapping_;
};

}  // namespace vindle
