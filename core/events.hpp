#pragma once
// The input the host hands to the player (`PlayerEvent`), and the key codes
// movies see (`KeyCode`).
//
//     player.handle_event(PlayerEvent::mouse_down(120.0, 80.0, MouseButton::Left));
//
// A `PlayerEvent` is a plain value: a kind and the fields that kind uses; the
// others keep their defaults.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vindle {

// A key code in the numbering movies see (`Key.getCode`, `KeyboardEvent.keyCode`).
// Every 32-bit value is a code; 0 is no key.
struct KeyCode {
    uint32_t value = 0;

    static const KeyCode UNKNOWN, MOUSE_LEFT, MOUSE_RIGHT, MOUSE_MIDDLE, BACKSPACE, TAB, RETURN, COMMAND,
        SHIFT, CONTROL, ALT, PAUSE, CAPS_LOCK, NUMPAD, ESCAPE, SPACE, PG_UP, PG_DOWN, END, HOME, LEFT, UP,
        RIGHT, DOWN, INSERT, DELETE, MULTIPLY, PLUS, NUMPAD_ENTER, NUMPAD_MINUS, NUMPAD_PERIOD, NUMPAD_SLASH,
        NUM_LOCK, SCROLL_LOCK, SEMICOLON, EQUALS, COMMA, MINUS, PERIOD, SLASH, GRAVE, L_BRACKET, BACKSLASH,
        R_BRACKET, APOSTROPHE;

    // The name the command line knows the code by ("space", "key0", "a",
    // "numpad7", "f12", ...); none for a code without a name.
    std::optional<std::string_view> name() const;
    // The code of a name, as `name` gives them; none for an unknown name.
    static std::optional<KeyCode> from_name(std::string_view name);

    friend constexpr bool operator==(KeyCode, KeyCode) = default;
};

inline constexpr KeyCode KeyCode::UNKNOWN{0}, KeyCode::MOUSE_LEFT{1}, KeyCode::MOUSE_RIGHT{2},
    KeyCode::MOUSE_MIDDLE{4}, KeyCode::BACKSPACE{8}, KeyCode::TAB{9}, KeyCode::RETURN{13},
    KeyCode::COMMAND{15}, KeyCode::SHIFT{16}, KeyCode::CONTROL{17}, KeyCode::ALT{18}, KeyCode::PAUSE{19},
    KeyCode::CAPS_LOCK{20}, KeyCode::NUMPAD{21}, KeyCode::ESCAPE{27}, KeyCode::SPACE{32}, KeyCode::PG_UP{33},
    KeyCode::PG_DOWN{34}, KeyCode::END{35}, KeyCode::HOME{36}, KeyCode::LEFT{37}, KeyCode::UP{38},
    KeyCode::RIGHT{39}, KeyCode::DOWN{40}, KeyCode::INSERT{45}, KeyCode::DELETE{46}, KeyCode::MULTIPLY{106},
    KeyCode::PLUS{107}, KeyCode::NUMPAD_ENTER{108}, KeyCode::NUMPAD_MINUS{109}, KeyCode::NUMPAD_PERIOD{110},
    KeyCode::NUMPAD_SLASH{111}, KeyCode::NUM_LOCK{144}, KeyCode::SCROLL_LOCK{145}, KeyCode::SEMICOLON{186},
    KeyCode::EQUALS{187}, KeyCode::COMMA{188}, KeyCode::MINUS{189}, KeyCode::PERIOD{190}, KeyCode::SLASH{191},
    KeyCode::GRAVE{192}, KeyCode::L_BRACKET{219}, KeyCode::BACKSLASH{220}, KeyCode::R_BRACKET{221},
    KeyCode::APOSTROPHE{222};

enum class MouseButton : uint8_t { Unknown = 0, Left = 1, Right = 2, Middle = 3 };

// The key code of a mouse button (left 1, right 2, middle 4); none for `Unknown`.
std::optional<KeyCode> key_code_of(MouseButton button);

// The mouse buttons that are down, as bits: left 0x02, right 0x04, middle 0x08.
struct MouseButtons {
    uint8_t bits = 0;
    static constexpr uint8_t bit_of(MouseButton b) {
        switch (b) {
            case MouseButton::Left: return 0x02;
            case MouseButton::Right: return 0x04;
            case MouseButton::Middle: return 0x08;
            case MouseButton::Unknown: break;
        }
        return 0;
    }
    constexpr bool has(MouseButton b) const { return (bits & bit_of(b)) != 0; }
    constexpr void set(MouseButton b, bool down) {
        bits = static_cast<uint8_t>(down ? (bits | bit_of(b)) : (bits & ~bit_of(b)));
    }
    // The buttons in exactly one of the two sets.
    friend constexpr MouseButtons operator^(MouseButtons a, MouseButtons b) {
        return MouseButtons{static_cast<uint8_t>(a.bits ^ b.bits)};
    }
    friend constexpr bool operator==(MouseButtons, MouseButtons) = default;
};

// Which copy of a duplicated key (the numbers scripts see as `keyLocation`).
enum class KeyLocation : uint8_t { Standard = 0, Left = 1, Right = 2, Numpad = 3 };

// How far the wheel (or a scroll gesture) moved: notches (`Lines`, positive away
// from the user) or a pixel amount; one line is 100 pixels.
struct MouseWheelDelta {
    enum class Unit : uint8_t { Lines, Pixels };
    Unit unit = Unit::Lines;
    double amount = 0.0;

    static constexpr MouseWheelDelta lines(double n) { return {Unit::Lines, n}; }
    static constexpr MouseWheelDelta pixels(double p) { return {Unit::Pixels, p}; }
    // The amount in lines.
    double in_lines() const { return unit == Unit::Lines ? amount : amount / 100.0; }
    // Equal when the amounts agree in one unit; two NaN amounts are equal too.
    friend bool operator==(const MouseWheelDelta& a, const MouseWheelDelta& b);
};

// The key code of an AVM1 button's key-press condition and of the KeyPress clip
// event: the special keys 1..19 and the printable ASCII characters 32..126.
struct ButtonKeyCode {
    uint8_t value = 0;
    static const ButtonKeyCode UNKNOWN, LEFT, RIGHT, HOME, END, INSERT, DELETE, BACKSPACE, ENTER, UP, DOWN,
        PAGE_UP, PAGE_DOWN, TAB, ESCAPE;
    // The code of a condition byte; none for 7, 9..12, 20..31 and above 126.
    static std::optional<ButtonKeyCode> from_u8(uint8_t byte);
    friend constexpr bool operator==(ButtonKeyCode, ButtonKeyCode) = default;
};
inline constexpr ButtonKeyCode ButtonKeyCode::UNKNOWN{0}, ButtonKeyCode::LEFT{1}, ButtonKeyCode::RIGHT{2},
    ButtonKeyCode::HOME{3}, ButtonKeyCode::END{4}, ButtonKeyCode::INSERT{5}, ButtonKeyCode::DELETE{6},
    ButtonKeyCode::BACKSPACE{8}, ButtonKeyCode::ENTER{13}, ButtonKeyCode::UP{14}, ButtonKeyCode::DOWN{15},
    ButtonKeyCode::PAGE_UP{16}, ButtonKeyCode::PAGE_DOWN{17}, ButtonKeyCode::TAB{18},
    ButtonKeyCode::ESCAPE{19};

// A game-controller button; it reaches movies only as the key code the
// player's button mapping gives it.
enum class GamepadButton : uint8_t {
    South,
    East,
    North,
    West,
    LeftTrigger,
    LeftTrigger2,
    RightTrigger,
    RightTrigger2,
    Select,
    Start,
    DPadUp,
    DPadDown,
    DPadLeft,
    DPadRight,
};
// The command line's names of the buttons, in button order ("south", ..., "d-pad-right"),
// and a button's name and back.
std::span<const std::string_view> gamepad_button_names();
std::string_view gamepad_button_name(GamepadButton button);
std::optional<GamepadButton> gamepad_button_from_name(std::string_view name);

// The editing commands a host derives from keys while a text field may have focus.
enum class TextControlCode : uint8_t {
    MoveLeft,
    MoveLeftWord,
    MoveLeftLine,
    MoveLeftDocument,
    MoveRight,
    MoveRightWord,
    MoveRightLine,
    MoveRightDocument,
    SelectLeft,
    SelectLeftWord,
    SelectLeftLine,
    SelectLeftDocument,
    SelectRight,
    SelectRightWord,
    SelectRightLine,
    SelectRightDocument,
    SelectAll,
    Copy,
    Paste,
    Cut,
    Backspace,
    BackspaceWord,
    Enter,
    Delete,
    DeleteWord,
};

// A game controller as the host describes it when it appears.
struct GameInputControlInfo {
    std::string id;
    double minimum = 0.0;
    double maximum = 0.0;
    double value = 0.0;
    friend bool operator==(const GameInputControlInfo&, const GameInputControlInfo&) = default;
};
struct GameInputDeviceInfo {
    std::string id;
    std::string name;
    std::vector<GameInputControlInfo> controls;
    int32_t index = 0;  // the host's device number
    friend bool operator==(const GameInputDeviceInfo&, const GameInputDeviceInfo&) = default;
};

// The stage of a touch's life.
enum class TouchPhase : uint8_t { Started, Moved, Ended, Cancelled };

struct PlayerEvent {
    enum class Kind : uint8_t {
        KeyDown,                  // key_code, character, location
        KeyUp,                    // key_code, character, location
        MouseMove,                // x, y
        MouseUp,                  // x, y, button
        MouseDown,                // x, y, button, click_index
        MouseLeave,               // -
        TextInput,                // character
        FocusGained,              // -
        FocusLost,                // -
        MouseWheel,               // wheel
        TextControl,              // text_control
        GamepadButtonDown,        // gamepad_button
        GamepadButtonUp,          // gamepad_button
        Touch,                    // x, y, touch_id, touch_phase
        GameInputDeviceAdded,     // device
        GameInputDeviceRemoved,   // device_index
        GameInputControlChanged,  // device_index, control_index, control_value
        Ime,                      // ime_kind, ime_text, ime_cursor
    };
    Kind kind = Kind::MouseLeave;
    // Pointer position in pixels of the player's viewport.
    double x = 0.0;
    double y = 0.0;
    MouseButton button = MouseButton::Unknown;
    // The click's place in a multi-click (0 single, 1 the second of a double
    // click); none when the host does not count clicks.
    std::optional<uint32_t> click_index;
    KeyCode key_code;
    // The character a key gives (already shifted) or the typed character; 0 for none.
    char32_t character = 0;
    KeyLocation location = KeyLocation::Standard;
    MouseWheelDelta wheel;
    TextControlCode text_control = TextControlCode::MoveLeft;
    GamepadButton gamepad_button = GamepadButton::South;
    int32_t touch_id = 0;
    TouchPhase touch_phase = TouchPhase::Started;
    std::shared_ptr<const GameInputDeviceInfo> device;
    int32_t device_index = 0;
    uint32_t control_index = 0;
    double control_value = 0.0;
    // An input-method composition: the text being composed (empty: the
    // composition ends) with the caret range as byte offsets into it, or the
    // final text. UTF-8.
    enum class ImeKind : uint8_t { Preedit, Commit };
    ImeKind ime_kind = ImeKind::Commit;
    std::string ime_text;
    std::optional<std::pair<size_t, size_t>> ime_cursor;

    static PlayerEvent of(Kind kind) {
        PlayerEvent e;
        e.kind = kind;
        return e;
    }
    static PlayerEvent mouse_move(double x, double y) { return of(Kind::MouseMove).at(x, y); }
    static PlayerEvent mouse_down(double x, double y, MouseButton b,
                                  std::optional<uint32_t> index = std::nullopt) {
        PlayerEvent e = of(Kind::MouseDown).at(x, y);
        e.button = b;
        e.click_index = index;
        return e;
    }
    static PlayerEvent mouse_up(double x, double y, MouseButton b) {
        PlayerEvent e = of(Kind::MouseUp).at(x, y);
        e.button = b;
        return e;
    }
    static PlayerEvent key_down(KeyCode code, char32_t c = 0, KeyLocation l = KeyLocation::Standard) {
        return of(Kind::KeyDown).key(code, c, l);
    }
    static PlayerEvent key_up(KeyCode code, char32_t c = 0, KeyLocation l = KeyLocation::Standard) {
        return of(Kind::KeyUp).key(code, c, l);
    }
    static PlayerEvent text(char32_t c) {
        PlayerEvent e = of(Kind::TextInput);
        e.character = c;
        return e;
    }

    static PlayerEvent mouse_wheel(MouseWheelDelta delta) {
        PlayerEvent e = of(Kind::MouseWheel);
        e.wheel = delta;
        return e;
    }
    static PlayerEvent control(TextControlCode code) {
        PlayerEvent e = of(Kind::TextControl);
        e.text_control = code;
        return e;
    }

    static PlayerEvent gamepad(GamepadButton b, bool down) {
        PlayerEvent e = of(down ? Kind::GamepadButtonDown : Kind::GamepadButtonUp);
        e.gamepad_button = b;
        return e;
    }

    static PlayerEvent touch(int32_t id, TouchPhase phase, double x, double y) {
        PlayerEvent e = of(Kind::Touch).at(x, y);
        e.touch_id = id;
        e.touch_phase = phase;
        return e;
    }

    static PlayerEvent game_input_device_added(GameInputDeviceInfo info) {
        PlayerEvent e = of(Kind::GameInputDeviceAdded);
        e.device = std::make_shared<const GameInputDeviceInfo>(std::move(info));
        return e;
    }
    static PlayerEvent game_input_device_removed(int32_t index) {
        PlayerEvent e = of(Kind::GameInputDeviceRemoved);
        e.device_index = index;
        return e;
    }
    static PlayerEvent game_input_control_changed(int32_t index, uint32_t control, double value) {
        PlayerEvent e = of(Kind::GameInputControlChanged);
        e.device_index = index;
        e.control_index = control;
        e.control_value = value;
        return e;
    }

    static PlayerEvent ime_preedit(std::string text,
                                   std::optional<std::pair<size_t, size_t>> cursor = std::nullopt) {
        PlayerEvent e = of(Kind::Ime);
        e.ime_kind = ImeKind::Preedit;
        e.ime_text = std::move(text);
        e.ime_cursor = cursor;
        return e;
    }
    static PlayerEvent ime_commit(std::string text) {
        PlayerEvent e = of(Kind::Ime);
        e.ime_kind = ImeKind::Commit;
        e.ime_text = std::move(text);
        return e;
    }

    bool is_mouse() const {
        return kind == Kind::MouseMove || kind == Kind::MouseUp || kind == Kind::MouseDown ||
               kind == Kind::MouseLeave;
    }
    friend bool operator==(const PlayerEvent&, const PlayerEvent&) = default;

private:
    PlayerEvent at(double px, double py) const {
        PlayerEvent e = *this;
        e.x = px;
        e.y = py;
        return e;
    }
    PlayerEvent key(KeyCode code, char32_t c, KeyLocation l) const {
        PlayerEvent e = *this;
        e.key_code = code;
        e.character = c;
        e.location = l;
        return e;
    }
};

// One host event of an input script, with the frame before which it arrives.
struct ScriptedEvent {
    uint64_t frame = 0;
    PlayerEvent event;
    // "menu INDEX": the context menu is prepared and its item INDEX chosen
    // (`event` is then unused).
    std::optional<uint32_t> menu_index = std::nullopt;
    // "resize W H": the window's new size in pixels (`event` is then unused).
    std::optional<std::pair<uint32_t, uint32_t>> resize = std::nullopt;
};

// Reads an input script: one event per line, "FRAME EVENT ARGS", '#' starting a
// comment. Events: "move X Y", "down X Y [left|right|middle]", "up X Y [BUTTON]"
// (positions in pixels), "leave", "wheel N" (lines) or "wheel Npx" (pixels),
// "keydown KEY [CHAR]", "keyup KEY [CHAR]" (KEY a key code name such as "a",
// "space", "f1", "left", or a number; CHAR the character it gives, by default
// the one the name implies: lower-case letters, digits, space, Enter, Tab...),
// "text STRING" (one text event per character of the UTF-8 rest of the line),
// "focus gained|lost", "menu INDEX", "touch ID start|move|end|cancel X Y",
// "resize W H" (the window's new size), "controller INDEX add NAME
// [ID:MIN:MAX]..." (a game controller and its controls), "controller INDEX
// remove", "controller INDEX set CONTROL VALUE". The error names the line.
std::expected<std::vector<ScriptedEvent>, std::string> parse_input_script(std::string_view text);

// A viewport coordinate in pixels as twips: times 20, saturated to the signed
// 32-bit range, NaN as 0.
int32_t pixels_to_twips_saturating(double pixels);

}  // namespace vindle
