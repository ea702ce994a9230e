#pragma once
// The window's events in the shell's own terms, made from SDL's: sizes in
// pixels, minimizing as a 0 x 0 size, hiding as occlusion, keys with the
// physical key (from the scancode, named as the USB usages are in the W3C key
// codes), the logical key and the text the key typed (from the key's
// SDL_TEXTINPUT), input-method preedits with byte offsets, wheel lines and
// touches in window pixels. Also the input records the window hands a movie
// (`WindowInput`), of which the player core takes what it knows today
// (`to_player_events`).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/events.hpp"

union SDL_Event;

namespace vindle::desktop {

// ---- keys

// clang-format off
#define VINDLE_NAMED_KEYS(X)                                                                                        \
    X(Alt) X(AltGraph) X(CapsLock) X(Control) X(Fn) X(FnLock) X(Super) X(NumLock) X(ScrollLock) X(Shift) X(Symbol) \
    X(SymbolLock) X(Enter) X(Tab) X(ArrowDown) X(ArrowLeft) X(ArrowRight) X(ArrowUp) X(End) X(Home) X(PageDown)    \
    X(PageUp) X(Backspace) X(Clear) X(Copy) X(CrSel) X(Cut) X(Delete) X(EraseEof) X(ExSel) X(Insert) X(Paste)      \
    X(Redo) X(Undo) X(ContextMenu) X(Escape) X(Pause) X(Play) X(Select) X(ZoomIn) X(ZoomOut) X(PrintScreen)
// clang-format on

// The named keys a movie knows; F1 to F35 follow the list.
enum class NamedKey : uint8_t {
#define X(n) n,
    VINDLE_NAMED_KEYS(X)
#undef X
        F1,
    F35 = F1 + 34,
};
std::string to_string(NamedKey key);

// clang-format off
#define VINDLE_PHYSICAL_KEYS(X)                                                                                     \
    X(Backquote) X(Digit0) X(Digit1) X(Digit2) X(Digit3) X(Digit4) X(Digit5) X(Digit6) X(Digit7) X(Digit8)          \
    X(Digit9) X(Minus) X(Equal) X(IntlYen) X(KeyA) X(KeyB) X(KeyC) X(KeyD) X(KeyE) X(KeyF) X(KeyG) X(KeyH) X(KeyI)  \
    X(KeyJ) X(KeyK) X(KeyL) X(KeyM) X(KeyN) X(KeyO) X(KeyP) X(KeyQ) X(KeyR) X(KeyS) X(KeyT) X(KeyU) X(KeyV) X(KeyW) \
    X(KeyX) X(KeyY) X(KeyZ) X(BracketLeft) X(BracketRight) X(Backslash) X(Semicolon) X(Quote) X(IntlBackslash)      \
    X(Comma) X(Period) X(Slash) X(IntlRo) X(Backspace) X(Tab) X(CapsLock) X(Enter) X(ShiftLeft) X(ShiftRight)      \
    X(ControlLeft) X(SuperLeft) X(AltLeft) X(Space) X(AltRight) X(SuperRight) X(ContextMenu) X(ControlRight)       \
    X(Insert) X(Delete) X(Home) X(End) X(PageUp) X(PageDown) X(ArrowUp) X(ArrowLeft) X(ArrowDown) X(ArrowRight)    \
    X(NumLock) X(NumpadDivide) X(NumpadMultiply) X(NumpadSubtract) X(Numpad0) X(Numpad1) X(Numpad2) X(Numpad3)     \
    X(Numpad4) X(Numpad5) X(Numpad6) X(Numpad7) X(Numpad8) X(Numpad9) X(NumpadAdd) X(NumpadComma) X(NumpadEnter)   \
    X(NumpadDecimal) X(Escape) X(Fn) X(FnLock) X(PrintScreen) X(ScrollLock) X(Pause)
// clang-format on

// The keyboard's keys by place; F1 to F35 follow the list.
enum class PhysicalKey : uint8_t {
    Unknown,
#define X(n) n,
    VINDLE_PHYSICAL_KEYS(X)
#undef X
        F1,
    F35 = F1 + 34,
};
std::string to_string(PhysicalKey key);
// The key at an SDL scancode (a USB usage); Unknown for keys a movie does not know.
PhysicalKey physical_key_of_scancode(int scancode);

// What the key means in the keyboard's layout: a named key, a character, or unknown.
struct LogicalKey {
    enum class Kind : uint8_t { Unknown, Named, Character };
    Kind kind = Kind::Unknown;
    NamedKey named = NamedKey::Alt;
    char32_t character = 0;

    static LogicalKey unknown() { return {}; }
    static LogicalKey of(NamedKey k) { return {Kind::Named, k, 0}; }
    static LogicalKey of(char32_t c) { return {Kind::Character, NamedKey::Alt, c}; }
    bool is(NamedKey k) const { return kind == Kind::Named && named == k; }
    bool operator==(const LogicalKey&) const = default;
};

struct KeyDescriptor {
    LogicalKey logical;
    KeyLocation location = KeyLocation::Standard;
    PhysicalKey physical = PhysicalKey::Unknown;
    bool operator==(const KeyDescriptor&) const = default;
};

// The logical key of a key whose typed text is `text` (its last character),
// else of SDL's key symbol: named keys by name, the space as U+0020, other
// printable symbols as their character.
LogicalKey logical_key_of(int32_t sdl_keycode, std::string_view text);
KeyLocation key_location_of_scancode(int scancode);

// Keyboard modifiers as the window last reported them.
struct Modifiers {
    bool shift = false, control = false, alt = false, command = false;
    bool operator==(const Modifiers&) const = default;
};
Modifiers modifiers_of_sdl(uint16_t sdl_mod);

// clang-format off
#define VINDLE_TEXT_CONTROLS(X)                                                                                  \
    X(MoveLeft) X(MoveLeftWord) X(MoveLeftLine) X(MoveLeftDocument) X(MoveRight) X(MoveRightWord) X(MoveRightLine) \
    X(MoveRightDocument) X(SelectLeft) X(SelectLeftWord) X(SelectLeftLine) X(SelectLeftDocument) X(SelectRight)    \
    X(SelectRightWord) X(SelectRightLine) X(SelectRightDocument) X(SelectAll) X(Copy) X(Paste) X(Cut) X(Backspace) \
    X(BackspaceWord) X(Enter) X(Delete) X(DeleteWord)
// clang-format on

// The core's text-editing commands, listed here in the same order for their names.
using TextControlCode = vindle::TextControlCode;
std::string_view to_string(TextControlCode code);

// The text-editing command of a pressed key under the modifiers: the clipboard
// shortcuts with Control (or Command) and without Alt, by the logical letter
// when it is an ASCII letter, else by the physical key; then the editing keys.
std::optional<TextControlCode> text_control_of(const KeyDescriptor& key, Modifiers modifiers);

// ---- window events

// One event of a window, as the shell handles it.
struct WindowEvent {
    enum class Kind : uint8_t {
        RedrawRequested,
        Resized,             // width, height (pixels; 0 x 0 when minimized)
        Moved,               //
        CloseRequested,      //
        Focused,             // flag
        KeyboardInput,       // key, pressed (flag), repeat, text
        ModifiersChanged,    // modifiers
        ImePreedit,          // text, cursor (byte offsets)
        ImeCommit,           // text
        CursorMoved,         // x, y (pixels)
        CursorEntered,       //
        CursorLeft,          //
        MouseWheel,          // lines or pixels: dx, dy
        MouseInput,          // button, flag (pressed)
        Touch,               // touch_id, phase, x, y (pixels)
        ScaleFactorChanged,  // scale
        Occluded,            // flag
        Other,
    };
    enum class TouchPhase : uint8_t { Started, Moved, Ended, Cancelled };

    Kind kind = Kind::Other;
    uint32_t window_id = 0;
    uint32_t width = 0, height = 0;
    double x = 0, y = 0;
    double dx = 0, dy = 0;
    bool wheel_in_pixels = false;
    bool flag = false;
    bool repeat = false;
    double scale = 1.0;
    MouseButton button = MouseButton::Unknown;
    KeyDescriptor key;
    std::string text;
    std::optional<std::pair<size_t, size_t>> cursor;
    Modifiers modifiers;
    uint64_t touch_id = 0;
    TouchPhase phase = TouchPhase::Started;

    static WindowEvent of(Kind k, uint32_t window = 0) {
        WindowEvent e;
        e.kind = k;
        e.window_id = window;
        return e;
    }
};

// What the translation needs to know of the window an event belongs to.
struct WindowFacts {
    uint32_t pixel_width = 0, pixel_height = 0;  // inner size in pixels
    double pixel_ratio = 1.0;                    // pixels per window point
    double scale = 1.0;                          // the window's scale factor
};

// Turns SDL's events into window events. A key press waits for the
// SDL_TEXTINPUT that SDL sends right after it, which gives the key's text and
// logical key; anything else (or the end of the loop turn, `flush`) sends the
// key without text. Text that no key press is waiting for is an input
// method's commit; a commit while a composition is shown comes right after an
// empty preedit, which ends the composition (SDL does not promise that order).
class WindowEventReader {
public:
    // The facts of the window with the given id (the main window's when it
    // asks for its own); none for a window the shell does not know.
    using FactsOf = WindowFacts (*)(uint32_t window_id);

    explicit WindowEventReader(FactsOf facts = nullptr) : facts_(facts) {}

    // The window events that are complete after this SDL event, in order.
    std::vector<WindowEvent> push(const SDL_Event& event);
    // The key still waiting for its text, if any.
    std::vector<WindowEvent> flush();
    bool waiting() const { return pending_key_.has_value(); }

private:
    WindowFacts facts(uint32_t id) const;
    void translate(const SDL_Event& event, std::vector<WindowEvent>& out);

    FactsOf facts_;
    std::optional<WindowEvent> pending_key_;
    std::optional<uint16_t> last_mod_;
    bool composing_ = false;  // the last preedit had text
};

// ---- input for a movie

enum class WheelUnit : uint8_t { Lines, Pixels };

// One input the window hands a movie's player.
struct WindowInput {
    enum class Kind : uint8_t {
        MouseMove,
        MouseDown,
        MouseUp,
        MouseLeave,
        MouseWheel,
        Touch,
        KeyDown,
        KeyUp,
        TextInput,
        TextControl,
        FocusGained,
        FocusLost,
        ImePreedit,
        ImeCommit,
    };
    Kind kind = Kind::MouseLeave;
    double x = 0, y = 0;
    MouseButton button = MouseButton::Unknown;
    WheelUnit wheel_unit = WheelUnit::Lines;
    double wheel = 0;
    uint32_t touch_id = 0;
    WindowEvent::TouchPhase phase = WindowEvent::TouchPhase::Started;
    KeyDescriptor key;
    char32_t character = 0;
    TextControlCode control = TextControlCode::MoveLeft;
    std::string text;
    std::optional<std::pair<size_t, size_t>> cursor;

    static WindowInput of(Kind k) {
        WindowInput i;
        i.kind = k;
        return i;
    }
    bool operator==(const WindowInput&) const = default;
};
std::string describe(const WindowInput& input);

// The key code a movie sees for a key.
vindle::KeyCode key_code_of(const KeyDescriptor& key);

// What the player core takes of an input: pointer, wheel, keys, text, text
// controls, focus, committed compositions as typed characters, the first touch
// as the mouse. A composition in progress gives none.
std::vector<PlayerEvent> to_player_events(const WindowInput& input, bool primary_touch);

// UTF-8 helpers.
std::vector<char32_t> utf8_characters(std::string_view text);
// The byte offset of the character at index `chars` (the length when past the end).
size_t utf8_offset_of_char(std::string_view text, size_t chars);

}  // namespace vindle::desktop
