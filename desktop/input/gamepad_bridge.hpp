#pragma once
// Game controllers for the movies: SDL's game controllers, filtered (sticks'
// dead zone and jitter removed, triggers as buttons pressed at 0.75 and
// released at 0.65, the D-pad as buttons), reach the main movie as gamepad
// buttons and every movie as game-input devices with twenty named controls.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "desktop/settings/cli.hpp"

union SDL_Event;
typedef struct _SDL_GameController SDL_GameController;

namespace vindle::desktop {

// The inputs of a standard pad, in the order of the game-input controls where
// they have one.
enum class PadInput : uint8_t {
    LeftStickX,
    LeftStickY,
    RightStickX,
    RightStickY,
    South,
    East,
    West,
    North,
    LeftShoulder,
    RightShoulder,
    LeftTrigger,
    RightTrigger,
    Select,
    Start,
    LeftStickPress,
    RightStickPress,
    DPadUp,
    DPadDown,
    DPadLeft,
    DPadRight,
    Guide,
    Other,
};

struct PadEvent {
    enum class Kind : uint8_t {
        ButtonPressed,
        ButtonReleased,
        ButtonChanged,
        AxisChanged,
        Connected,
        Disconnected
    };
    Kind kind = Kind::Connected;
    uint32_t id = 0;
    PadInput input = PadInput::Other;
    double value = 0;
};

struct GameInputControl {
    std::string name;
    double min = 0, max = 0, value = 0;
    bool operator==(const GameInputControl&) const = default;
};
struct GameInputDevice {
    std::string id;
    std::string name;
    std::vector<GameInputControl> controls;  // 20
    uint32_t number = 0;
    bool operator==(const GameInputDevice&) const = default;
};

// The control index of an input (0 to 19); none for the guide button and others.
std::optional<uint8_t> control_of(PadInput input);
// The key-mapping button of an input; none for the guide, stick presses and others.
std::optional<GamepadButton> gamepad_button_of(PadInput input);

// The filtering between SDL's controller events and the bridge.
class GamepadEvents {
public:
    static constexpr double DEAD_ZONE = 0.1;          // stick values below it read 0
    static constexpr double JITTER_THRESHOLD = 0.01;  // smaller stick changes are dropped
    static constexpr double PRESS_THRESHOLD = 0.75;
    static constexpr double RELEASE_THRESHOLD = 0.65;

    struct Pad {
        uint32_t id = 0;
        std::string name;
        bool connected = true;
        SDL_GameController* controller = nullptr;
        std::map<PadInput, double> values;
        std::map<PadInput, bool> pressed;
    };

    GamepadEvents() = default;
    GamepadEvents(const GamepadEvents&) = delete;
    ~GamepadEvents();

    // Takes one SDL event; false when it is not a controller's.
    bool feed(const SDL_Event& e);
    // Opens the controllers already attached.
    void open_attached();
    std::optional<PadEvent> next();
    const std::vector<Pad>& pads() const { return pads_; }
    double value(uint32_t id, PadInput input) const;

    // The filtering alone, for a pad already known.
    void stick(uint32_t id, PadInput axis, double raw);
    void trigger(uint32_t id, PadInput trigger, double raw);
    void button(uint32_t id, PadInput button, bool down);
    void connected(uint32_t id, std::string name, SDL_GameController* controller = nullptr);
    void disconnected(uint32_t id);

private:
    Pad* pad(uint32_t id);
    std::vector<Pad> pads_;
    std::deque<PadEvent> queue_;
};

// What the bridge sends: gamepad buttons to the main movie, game input to all.
struct GamepadOutput {
    enum class Kind : uint8_t { ButtonDown, ButtonUp, DeviceAdded, DeviceRemoved, Changed };
    Kind kind = Kind::ButtonDown;
    GamepadButton button = GamepadButton::South;
    uint32_t id = 0;
    uint8_t control = 0;
    double value = 0;
    std::optional<GameInputDevice> device;
    bool operator==(const GamepadOutput&) const = default;
};

struct GamepadBridge {
    std::vector<uint32_t> announced;
    bool changed = true;  // a gamepad connected since the last announcement

    // Drains the events; `to_main` and `to_all` deliver, `has_players` says
    // whether anything listens. Returns whether a button reached the movie.
    bool drain(GamepadEvents& events, bool has_players,
               const std::function<void(const GamepadOutput&)>& to_main,
               const std::function<void(const GamepadOutput&)>& to_all);
    // A new movie: every connected gamepad is announced again.
    void reset() {
        announced.clear();
        changed = true;
    }
};

}  // namespace vindle::desktop
