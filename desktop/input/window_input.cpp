/*
 * Turns SDL events into window events, and movie inputs into player events. WindowEventReader
 * holds each key press back until the next event, because SDL sends the typed text separately;
 * push joins the two and flush releases a press that got no text. The key functions describe a key
 * by position, by layout meaning and by side, and text_control_of and key_code_of then choose
 * between these. The tables and ranges rely on the order of the enumerators, so reordering an enum
 * changes results here.
 */
#include "desktop/input/window_input.hpp"

#include <SDL.h>

#include <array>
#include <cmath>

#include <fmt/format.h>

namespace vindle::desktop {

// ---- names

std::string to_string(NamedKey key) {
    // The names are generated from the same list macro as the keys, so their order has to match
    // the enumerators. Function keys are not in the table and are numbered below.
    static constexpr std::string_view NAMES[] = {
#define X(n) #n,
        VINDLE_NAMED_KEYS(X)
#undef X
    };
    const auto i = static_cast<size_t>(key);
    if (i < std::size(NAMES)) return std::string(NAMES[i]);
    // Counts from F1: for F5 the difference is 4, and adding 1 gives "F5".
    return fmt::format("F{}", i - static_cast<size_t>(NamedKey::F1) + 1);
}

std::string to_string(PhysicalKey key) {
    // "Unknown" is put in front by hand because the macro list does not contain it; it takes index
    // 0 and shifts the listed names by one.
    static constexpr std::string_view NAMES[] = {"Unknown",
#define X(n) #n,
                                                 VINDLE_PHYSICAL_KEYS(X)
#undef X
    };
    const auto i = static_cast<size_t>(key);
    if (i < std::size(NAMES)) return std::string(NAMES[i]);
    return fmt::format("F{}", i - static_cast<size_t>(PhysicalKey::F1) + 1);
}

std::string_view to_string(TextControlCode code) {
    static constexpr std::string_view NAMES[] = {
#define X(n) #n,
        VINDLE_TEXT_CONTROLS(X)
#undef X
    };
    // There is no numbered range after this table, so the code must be one of the listed ones.
    return NAMES[static_cast<size_t>(code)];
}

// ---- keys

PhysicalKey physical_key_of_scancode(int sc) {
    using P = PhysicalKey;
    // SDL numbers the letters in a row, and this needs KeyA to KeyZ to be consecutive too: C lies
    // 2 after A and becomes KeyC.
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
        return static_cast<P>(static_cast<int>(P::KeyA) + (sc - SDL_SCANCODE_A));
    // SDL places 0 after 9, not before 1, so the zero key is handled in the switch; the keypad
    // works the same way.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9)
        return static_cast<P>(static_cast<int>(P::Digit1) + (sc - SDL_SCANCODE_1));
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12)
        return static_cast<P>(static_cast<int>(P::F1) + (sc - SDL_SCANCODE_F1));
    // SDL's F13 does not follow F12 directly, hence a second range. F15 gives 12 + 2, which is 14
    // places after F1.
    if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F24)
        return static_cast<P>(static_cast<int>(P::F1) + 12 + (sc - SDL_SCANCODE_F13));
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9)
        return static_cast<P>(static_cast<int>(P::Numpad1) + (sc - SDL_SCANCODE_KP_1));
    switch (sc) {
        case SDL_SCANCODE_0: return P::Digit0;
        case SDL_SCANCODE_KP_0: return P::Numpad0;
        case SDL_SCANCODE_GRAVE: return P::Backquote;
        case SDL_SCANCODE_MINUS: return P::Minus;
        case SDL_SCANCODE_EQUALS: return P::Equal;
        case SDL_SCANCODE_INTERNATIONAL3: return P::IntlYen;
        case SDL_SCANCODE_LEFTBRACKET: return P::BracketLeft;
        case SDL_SCANCODE_RIGHTBRACKET: return P::BracketRight;
        case SDL_SCANCODE_BACKSLASH: return P::Backslash;
        // The extra key beside Enter on ISO keyboards shares the position name of the US backslash
        // key.
        case SDL_SCANCODE_NONUSHASH: return P::Backslash;
        case SDL_SCANCODE_SEMICOLON: return P::Semicolon;
        case SDL_SCANCODE_APOSTROPHE: return P::Quote;
        case SDL_SCANCODE_NONUSBACKSLASH: return P::IntlBackslash;
        case SDL_SCANCODE_COMMA: return P::Comma;
        case SDL_SCANCODE_PERIOD: return P::Period;
        case SDL_SCANCODE_SLASH: return P::Slash;
        case SDL_SCANCODE_INTERNATIONAL1: return P::IntlRo;
        case SDL_SCANCODE_BACKSPACE: return P::Backspace;
        case SDL_SCANCODE_TAB: return P::Tab;
        case SDL_SCANCODE_CAPSLOCK: return P::CapsLock;
        case SDL_SCANCODE_RETURN: return P::Enter;
        case SDL_SCANCODE_LSHIFT: return P::ShiftLeft;
        case SDL_SCANCODE_RSHIFT: return P::ShiftRight;
        case SDL_SCANCODE_LCTRL: return P::ControlLeft;
        case SDL_SCANCODE_RCTRL: return P::ControlRight;
        case SDL_SCANCODE_LGUI: return P::SuperLeft;
        case SDL_SCANCODE_RGUI: return P::SuperRight;
        case SDL_SCANCODE_LALT: return P::AltLeft;
        case SDL_SCANCODE_RALT: return P::AltRight;
        case SDL_SCANCODE_SPACE: return P::Space;
        case SDL_SCANCODE_APPLICATION: return P::ContextMenu;
        case SDL_SCANCODE_INSERT: return P::Insert;
        case SDL_SCANCODE_DELETE: return P::Delete;
        case SDL_SCANCODE_HOME: return P::Home;
        case SDL_SCANCODE_END: return P::End;
        case SDL_SCANCODE_PAGEUP: return P::PageUp;
        case SDL_SCANCODE_PAGEDOWN: return P::PageDown;
        case SDL_SCANCODE_UP: return P::ArrowUp;
        case SDL_SCANCODE_LEFT: return P::ArrowLeft;
        case SDL_SCANCODE_DOWN: return P::ArrowDown;
        case SDL_SCANCODE_RIGHT: return P::ArrowRight;
        case SDL_SCANCODE_NUMLOCKCLEAR: return P::NumLock;
        case SDL_SCANCODE_KP_DIVIDE: return P::NumpadDivide;
        case SDL_SCANCODE_KP_MULTIPLY: return P::NumpadMultiply;
        case SDL_SCANCODE_KP_MINUS: return P::NumpadSubtract;
        case SDL_SCANCODE_KP_PLUS: return P::NumpadAdd;
        case SDL_SCANCODE_KP_COMMA: return P::NumpadComma;
        case SDL_SCANCODE_KP_ENTER: return P::NumpadEnter;
        case SDL_SCANCODE_KP_PERIOD: return P::NumpadDecimal;
        case SDL_SCANCODE_ESCAPE: return P::Escape;
        case SDL_SCANCODE_PRINTSCREEN: return P::PrintScreen;
        case SDL_SCANCODE_SCROLLLOCK: return P::ScrollLock;
        case SDL_SCANCODE_PAUSE: return P::Pause;
        default: return P::Unknown;
    }
}

// Tells apart keys that have the same meaning in several places, such as the two Shift keys or the
// two Enter keys.
KeyLocation key_location_of_scancode(int sc) {
    switch (sc) {
        case SDL_SCANCODE_LSHIFT:
        case SDL_SCANCODE_LCTRL:
        case SDL_SCANCODE_LALT:
        case SDL_SCANCODE_LGUI: return KeyLocation::Left;
        case SDL_SCANCODE_RSHIFT:
        case SDL_SCANCODE_RCTRL:
        case SDL_SCANCODE_RALT:
        case SDL_SCANCODE_RGUI: return KeyLocation::Right;
        default: break;
    }
    // The first range covers the main keypad block including its Enter and digits. The equals,
    // comma and extended keypad keys have separate numbers, so they are tested on their own. Num
    // Lock lies just before the range and counts as Standard.
    if ((sc >= SDL_SCANCODE_KP_DIVIDE && sc <= SDL_SCANCODE_KP_PERIOD) || sc == SDL_SCANCODE_KP_EQUALS ||
        sc == SDL_SCANCODE_KP_COMMA || (sc >= SDL_SCANCODE_KP_00 && sc <= SDL_SCANCODE_KP_HEXADECIMAL))
        return KeyLocation::Numpad;
    return KeyLocation::Standard;
}

namespace {

// Gives the layout-independent meaning of keys that type no character. Left and right variants
// merge into one name, and the side survives only in the key's location. An empty result means the
// key should be tried as a character.
std::optional<NamedKey> named_key_of_sdl(int32_t k) {
    using N = NamedKey;
    if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<N>(static_cast<int>(N::F1) + (k - SDLK_F1));
    // As with the scancodes, SDL leaves a gap between F12 and F13, so the second range adds 12
    // itself.
    if (k >= SDLK_F13 && k <= SDLK_F24) return static_cast<N>(static_cast<int>(N::F1) + 12 + (k - SDLK_F13));
    switch (k) {
        case SDLK_LALT:
        case SDLK_RALT: return N::Alt;
        case SDLK_MODE: return N::AltGraph;
        case SDLK_CAPSLOCK: return N::CapsLock;
        case SDLK_LCTRL:
        case SDLK_RCTRL: return N::Control;
        case SDLK_LGUI:
        case SDLK_RGUI: return N::Super;
        case SDLK_NUMLOCKCLEAR: return N::NumLock;
        case SDLK_SCROLLLOCK: return N::ScrollLock;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT: return N::Shift;
        case SDLK_RETURN:
        case SDLK_RETURN2:
        // Keypad Enter has the same name as the main one; key_code_of separates them again by the
        // physical key.
        case SDLK_KP_ENTER: return N::Enter;
        case SDLK_TAB: return N::Tab;
        case SDLK_DOWN: return N::ArrowDown;
        case SDLK_LEFT: return N::ArrowLeft;
        case SDLK_RIGHT: return N::ArrowRight;
        case SDLK_UP: return N::ArrowUp;
        case SDLK_END: return N::End;
        case SDLK_HOME: return N::Home;
        case SDLK_PAGEDOWN: return N::PageDown;
        case SDLK_PAGEUP: return N::PageUp;
        case SDLK_BACKSPACE: return N::Backspace;
        case SDLK_CLEAR: return N::Clear;
        case SDLK_COPY: return N::Copy;
        case SDLK_CRSEL: return N::CrSel;
        case SDLK_CUT: return N::Cut;
        case SDLK_DELETE: return N::Delete;
        case SDLK_EXSEL: return N::ExSel;
        case SDLK_INSERT: return N::Insert;
        case SDLK_PASTE: return N::Paste;
        case SDLK_AGAIN: return N::Redo;
        case SDLK_UNDO: return N::Undo;
        case SDLK_APPLICATION:
        case SDLK_MENU: return N::ContextMenu;
        case SDLK_ESCAPE: return N::Escape;
        case SDLK_PAUSE: return N::Pause;
        case SDLK_SELECT: return N::Select;
        case SDLK_PRINTSCREEN: return N::PrintScreen;
        default: return std::nullopt;
    }
}

}  // namespace

LogicalKey logical_key_of(int32_t sdl_keycode, std::string_view text) {
    // Space is treated as a character, not a named key, and is settled first so that neither the
    // text nor the layout can change it.
    if (sdl_keycode == SDLK_SPACE) return LogicalKey::of(U' ');
    // Named keys come before the text, so a key such as Enter stays named even if it comes with a
    // control character.
    if (auto named = named_key_of_sdl(sdl_keycode)) return LogicalKey::of(*named);
    if (!text.empty()) {
        auto chars = utf8_characters(text);
        // When the text has several characters the last one stands for the key.
        if (!chars.empty()) return LogicalKey::of(chars.back());
    }
    // Without typed text (a shortcut, a dead key) the layout's symbol for the key.
    if (sdl_keycode > 0x20 && sdl_keycode < 0x40000000 && sdl_keycode != SDLK_DELETE) {
        // SDL keycodes below 0x40000000 are the characters themselves, so Ctrl+C, which types
        // nothing, still gives 'c'. Those with that bit set are built from scancodes and are not
        // characters; control codes up to 0x20 and Delete are left out as well.
        return LogicalKey::of(static_cast<char32_t>(sdl_keycode));
    }
    return LogicalKey::unknown();
}

Modifiers modifiers_of_sdl(uint16_t m) {
    // Each SDL mask covers the left and right key together, so a modifier is on when either side
    // is held. Lock keys are ignored.
    return Modifiers{(m & KMOD_SHIFT) != 0, (m & KMOD_CTRL) != 0, (m & KMOD_ALT) != 0, (m & KMOD_GUI) != 0};
}

// Finds the editing command of a key press, or nothing when the key should type its text. Letter
// shortcuts are tried first, then the named editing keys.
std::optional<TextControlCode> text_control_of(const KeyDescriptor& key, Modifiers m) {
    using T = TextControlCode;
    // Control and Command count alike, so the same shortcuts work with either key.
    const bool ctrl = m.control || m.command;
    // With Alt held as well no letter shortcut applies, which leaves Ctrl+Alt combinations free to
    // type characters.
    if (ctrl && !m.alt) {
        std::optional<char> letter;
        if (key.logical.kind == LogicalKey::Kind::Character) {
            const char32_t c = key.logical.character;
            // The range test has to come first, because isalpha is only defined for values that
            // fit an unsigned char. Upper case is folded, so Ctrl+Shift+C also copies.
            if (c < 0x80 && std::isalpha(static_cast<int>(c)))
                letter = static_cast<char>(std::tolower(int(c)));
        }
        if (letter) {
            switch (*letter) {
                case 'a': return T::SelectAll;
                case 'c': return T::Copy;
                case 'v': return T::Paste;
                case 'x': return T::Cut;
                default: break;  // other letters go on to the editing keys
            }
        } else {
            // Without a Latin letter the key's position decides. On a Cyrillic layout the key at
            // KeyC gives a character above 0x80, no letter is found, and Ctrl with it still means
            // Copy. A layout with Latin letters never gets here for its letter keys, so its own
            // arrangement wins.
            switch (key.physical) {
                case PhysicalKey::KeyA: return T::SelectAll;
                case PhysicalKey::KeyC: return T::Copy;
                case PhysicalKey::KeyV: return T::Paste;
                case PhysicalKey::KeyX: return T::Cut;
                default: break;
            }
        }
    }
    if (key.logical.kind != LogicalKey::Kind::Named) return std::nullopt;
    const bool shift = m.shift;
    // Chooses among four variants: Control widens the step and Shift selects. Ctrl+Shift+Left
    // gives SelectLeftWord, Left alone gives MoveLeft.
    auto pick = [&](T plain, T select, T word, T select_word) {
        return ctrl ? (shift ? select_word : word) : (shift ? select : plain);
    };
    switch (key.logical.named) {
        case NamedKey::Enter: return T::Enter;
        case NamedKey::ArrowLeft: return pick(T::MoveLeft, T::SelectLeft, T::MoveLeftWord, T::SelectLeftWord);
        case NamedKey::ArrowRight:
            return pick(T::MoveRight, T::SelectRight, T::MoveRightWord, T::SelectRightWord);
        case NamedKey::Home:
            return pick(T::MoveLeftLine, T::SelectLeftLine, T::MoveLeftDocument, T::SelectLeftDocument);
        case NamedKey::End:
            return pick(T::MoveRightLine, T::SelectRightLine, T::MoveRightDocument, T::SelectRightDocument);
        // Shift makes no difference for the two erasing keys; only Control widens them to a word.
        case NamedKey::Backspace: return ctrl ? T::BackspaceWord : T::Backspace;
        case NamedKey::Delete: return ctrl ? T::DeleteWord : T::Delete;
        default: return std::nullopt;
    }
}

// ---- UTF-8

std::vector<char32_t> utf8_characters(std::string_view s) {
    // Decodes leniently: a bad sequence becomes U+FFFD and never stops the loop, since every pass
    // moves on by at least one byte. Empty input gives an empty list.
    std::vector<char32_t> out;
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the length. Zero marks a byte that cannot start a
        // character, such as a stray continuation byte.
        size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        // Also catches a sequence cut off by the end of the string, so the loop below never reads
        // past it.
        if (n == 0 || i + n > s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // Keeps the payload bits of the lead byte; each continuation byte then adds six. For C3 A9
        // this starts with 3, and 3 shifted by six plus 0x29 gives U+00E9.
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = true;
        for (size_t k = 1; k < n; ++k) {
            const auto cb = static_cast<unsigned char>(s[i + k]);
            if ((cb & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (cb & 0x3F);
        }
        out.push_back(ok ? c : 0xFFFD);
        // After a bad continuation only the lead byte is skipped, so the next byte gets its own
        // chance: C3 41 gives U+FFFD and then 'A'.
        i += ok ? n : 1;
    }
    return out;
}

size_t utf8_offset_of_char(std::string_view s, size_t chars) {
    // Steps over one lead byte and its continuation bytes per character. In "aéb" two characters
    // end at byte 3. A count beyond the end gives the size of the string.
    size_t i = 0;
    for (size_t seen = 0; i < s.size() && seen < chars; ++seen) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    }
    return i;
}

// ---- window events

WindowFacts WindowEventReader::facts(uint32_t id) const { return facts_ ? facts_(id) : WindowFacts{}; }

// Releases a key press still waiting for its text. The caller needs this once no more events are
// queued; otherwise a press that types nothing, such as an arrow key, would wait until something
// else happens.
std::vector<WindowEvent> WindowEventReader::flush() {
    std::vector<WindowEvent> out;
    if (pending_key_) {
        out.push_back(std::move(*pending_key_));
        pending_key_.reset();
    }
    return out;
}

// Returns the window events that are ready after this SDL event, in order. The list may be empty,
// as a key press is held back, or hold several, when a held press goes out ahead of the new event.
std::vector<WindowEvent> WindowEventReader::push(const SDL_Event& e) {
    std::vector<WindowEvent> out;
    if (e.type == SDL_TEXTINPUT && pending_key_ && pending_key_->window_id == e.text.windowID) {
        // The text of the key just pressed: its logical key follows the text.
        WindowEvent key = std::move(*pending_key_);
        pending_key_.reset();
        key.text = e.text.text;
        // The press was first described without text, so its character is corrected here: Shift+A
        // arrives as 'a' and becomes 'A' once the text is "A". Named keys and Space keep their
        // meaning, though the text is still attached.
        if (key.key.logical.kind != LogicalKey::Kind::Named && !(key.key.logical == LogicalKey::of(U' '))) {
            const auto chars = utf8_characters(key.text);
            if (!chars.empty()) key.key.logical = LogicalKey::of(chars.back());
        }
        out.push_back(std::move(key));
        return out;
    }
    // Any other event means no text is coming for the held press. It has to leave first, or the
    // release of a key could overtake its own press.
    if (pending_key_) {
        out.push_back(std::move(*pending_key_));
        pending_key_.reset();
    }
    translate(e, out);
    return out;
}

void WindowEventReader::translate(const SDL_Event& e, std::vector<WindowEvent>& out) {
    using K = WindowEvent::Kind;
    switch (e.type) {
        case SDL_WINDOWEVENT: {
            const uint32_t id = e.window.windowID;
            // Sizes and scale come from the window's facts, not from the SDL event, whose data is
            // in window units.
            const WindowFacts f = facts(id);
            switch (e.window.event) {
                case SDL_WINDOWEVENT_EXPOSED: out.push_back(WindowEvent::of(K::RedrawRequested, id)); break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_MAXIMIZED: {
                    auto r = WindowEvent::of(K::Resized, id);
                    r.width = f.pixel_width;
                    r.height = f.pixel_height;
                    out.push_back(r);
                    break;
                }
                // A minimized window reports a resize without filling in the size, unlike the
                // cases above.
                case SDL_WINDOWEVENT_MINIMIZED: out.push_back(WindowEvent::of(K::Resized, id)); break;
                case SDL_WINDOWEVENT_MOVED: out.push_back(WindowEvent::of(K::Moved, id)); break;
                case SDL_WINDOWEVENT_DISPLAY_CHANGED: {
                    auto s = WindowEvent::of(K::ScaleFactorChanged, id);
                    s.scale = f.scale;
                    s.width = f.pixel_width;
                    s.height = f.pixel_height;
                    out.push_back(s);
                    break;
                }
                case SDL_WINDOWEVENT_CLOSE: out.push_back(WindowEvent::of(K::CloseRequested, id)); break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                case SDL_WINDOWEVENT_FOCUS_LOST: {
                    auto ev = WindowEvent::of(K::Focused, id);
                    ev.flag = e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
                    out.push_back(ev);
                    break;
                }
                case SDL_WINDOWEVENT_ENTER: out.push_back(WindowEvent::of(K::CursorEntered, id)); break;
                case SDL_WINDOWEVENT_LEAVE: out.push_back(WindowEvent::of(K::CursorLeft, id)); break;
                case SDL_WINDOWEVENT_HIDDEN:
                case SDL_WINDOWEVENT_SHOWN: {
                    auto ev = WindowEvent::of(K::Occluded, id);
                    // Hidden and shown share one event kind; the flag is true when the window can
                    // no longer be seen.
                    ev.flag = e.window.event == SDL_WINDOWEVENT_HIDDEN;
                    out.push_back(ev);
                    break;
                }
                default: break;
            }
            return;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const uint32_t id = e.key.windowID;
            // Modifiers are compared as SDL's raw value, and the first key event always reports
            // them. The change is pushed before the key, so whoever handles the key already knows
            // which modifiers are held. A lock key can cause a report in which the four modifiers
            // are unchanged.
            if (!last_mod_ || *last_mod_ != e.key.keysym.mod) {
                auto m = WindowEvent::of(K::ModifiersChanged, id);
                m.modifiers = modifiers_of_sdl(e.key.keysym.mod);
                last_mod_ = e.key.keysym.mod;
                out.push_back(m);
            }
            auto k = WindowEvent::of(K::KeyboardInput, id);
            const int sc = e.key.keysym.scancode;
            k.key.physical = physical_key_of_scancode(sc);
            k.key.location = key_location_of_scancode(sc);
            // No text is known yet, so this is the layout's plain symbol; push replaces it when
            // the text arrives.
            k.key.logical = logical_key_of(e.key.keysym.sym, {});
            k.flag = e.type == SDL_KEYDOWN;
            k.repeat = e.key.repeat != 0;
            // Only presses are held back. A release never brings text and goes out at once, and so
            // does a modifier change found with the press.
            if (k.flag) {
                // Wait for the text SDL sends with the key.
                pending_key_ = std::move(k);
                return;
            }
            out.push_back(std::move(k));
            return;
        }
        case SDL_TEXTINPUT: {
            // Text arriving here belongs to no held press, for example a finished composition. An
            // empty preedit goes first, so the movie removes the unfinished text before the final
            // text is inserted.
            if (composing_) {
                composing_ = false;
                out.push_back(WindowEvent::of(K::ImePreedit, e.text.windowID));
            }
            auto c = WindowEvent::of(K::ImeCommit, e.text.windowID);
            c.text = e.text.text;
            out.push_back(std::move(c));
            return;
        }
        case SDL_TEXTEDITING: {
            auto p = WindowEvent::of(K::ImePreedit, e.edit.windowID);
            p.text = e.edit.text;
            // An empty text ends the composition, and clearing the flag keeps a later commit from
            // sending a second empty preedit.
            composing_ = !p.text.empty();
            // SDL counts the start and length in characters, while the cursor is kept in bytes.
            // With two characters of three bytes each, start 1 and length 1 give the range 3 to 6.
            // A negative start leaves the cursor unset, and a negative length counts as zero.
            if (!p.text.empty() && e.edit.start >= 0) {
                const size_t a = utf8_offset_of_char(p.text, size_t(e.edit.start));
                const size_t b =
                    utf8_offset_of_char(p.text, size_t(e.edit.start) + size_t(std::max(e.edit.length, 0)));
                p.cursor = std::pair{a, b};
            }
            out.push_back(std::move(p));
            return;
        }
        case SDL_MOUSEMOTION: {
            if (e.motion.which == SDL_TOUCH_MOUSEID) return;  // the touch itself comes as a finger
            const WindowFacts f = facts(e.motion.windowID);
            auto m = WindowEvent::of(K::CursorMoved, e.motion.windowID);
            // SDL gives mouse positions in window units; the ratio turns them into pixels, so 100
            // at a ratio of 2 becomes 200.
            m.x = e.motion.x * f.pixel_ratio;
            m.y = e.motion.y * f.pixel_ratio;
            out.push_back(m);
            return;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            // SDL can also report a touch as mouse buttons. Those copies are dropped here, as for
            // motion and wheel, because the finger events already cover them and the movie would
            // see a second press.
            if (e.button.which == SDL_TOUCH_MOUSEID) return;
            auto b = WindowEvent::of(K::MouseInput, e.button.windowID);
            b.flag = e.type == SDL_MOUSEBUTTONDOWN;
            switch (e.button.button) {
                case SDL_BUTTON_LEFT: b.button = MouseButton::Left; break;
                case SDL_BUTTON_RIGHT: b.button = MouseButton::Right; break;
                case SDL_BUTTON_MIDDLE: b.button = MouseButton::Middle; break;
                default: b.button = MouseButton::Unknown; break;
            }
            const WindowFacts f = facts(e.button.windowID);
            b.x = e.button.x * f.pixel_ratio;
            b.y = e.button.y * f.pixel_ratio;
            out.push_back(b);
            return;
        }
        case SDL_MOUSEWHEEL: {
            if (e.wheel.which == SDL_TOUCH_MOUSEID) return;
            auto w = WindowEvent::of(K::MouseWheel, e.wheel.windowID);
            // With natural scrolling SDL reports the direction reversed; the factor undoes that,
            // so the sign means the same on every setup.
            const double flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0 : 1.0;
            // The precise values keep the fractions of smooth scrolling that the whole-number
            // fields would lose.
            w.dx = double(e.wheel.preciseX) * flip;
            w.dy = double(e.wheel.preciseY) * flip;
            out.push_back(w);
            return;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // The window's pixel size is needed because a finger has no position in window units:
            // 0.25 across a window 800 pixels wide is 200. The mouse's pixel ratio therefore plays
            // no part.
            const WindowFacts f = facts(e.tfinger.windowID);
            auto t = WindowEvent::of(K::Touch, e.tfinger.windowID);
            t.touch_id = static_cast<uint64_t>(e.tfinger.fingerId);
            t.phase = e.type == SDL_FINGERDOWN ? WindowEvent::TouchPhase::Started
                      : e.type == SDL_FINGERUP ? WindowEvent::TouchPhase::Ended
                                               : WindowEvent::TouchPhase::Moved;
            // Fingers come as fractions of the window.
            t.x = double(e.tfinger.x) * f.pixel_width;
            t.y = double(e.tfinger.y) * f.pixel_height;
            out.push_back(t);
            return;
        }
        default: return;
    }
}

// ---- input for a movie

std::string describe(const WindowInput& i) {
    using K = WindowInput::Kind;
    // Writes one input as a line of text. Buttons, touch phases and key locations appear as their
    // enum numbers, so reordering those enums changes the output.
    switch (i.kind) {
        case K::MouseMove: return fmt::format("MouseMove {} {}", i.x, i.y);
        case K::MouseDown: return fmt::format("MouseDown {} {} {}", i.x, i.y, int(i.button));
        case K::MouseUp: return fmt::format("MouseUp {} {} {}", i.x, i.y, int(i.button));
        case K::MouseLeave: return "MouseLeave";
        case K::MouseWheel:
            return fmt::format("MouseWheel {} {}", i.wheel_unit == WheelUnit::Lines ? "Lines" : "Pixels",
                               i.wheel);
        case K::Touch: return fmt::format("Touch {} {} {} {}", i.touch_id, int(i.phase), i.x, i.y);
        case K::KeyDown:
        case K::KeyUp: {
            // A character is written as its code point, so 'a' reads "U+0061" and unprintable
            // characters stay visible.
            std::string logical = i.key.logical.kind == LogicalKey::Kind::Named
                                      ? to_string(i.key.logical.named)
                                  : i.key.logical.kind == LogicalKey::Kind::Character
                                      ? fmt::format("U+{:04X}", uint32_t(i.key.logical.character))
                                      : std::string("Unknown");
            return fmt::format("{} {} {} {}", i.kind == K::KeyDown ? "KeyDown" : "KeyUp", logical,
                               to_string(i.key.physical), int(i.key.location));
        }
        case K::TextInput: return fmt::format("TextInput U+{:04X}", uint32_t(i.character));
        case K::TextControl: return fmt::format("TextControl {}", to_string(i.control));
        case K::FocusGained: return "FocusGained";
        case K::FocusLost: return "FocusLost";
        case K::ImePreedit: return fmt::format("ImePreedit {}", i.text);
        case K::ImeCommit: return fmt::format("ImeCommit {}", i.text);
    }
    return "?";
}

// Maps a key to the movie's key code by trying, in order, the typed Latin letter, the physical
// position, and the named meaning. The order matters, because several keys match more than one
// step.
vindle::KeyCode key_code_of(const KeyDescriptor& key) {
    using P = PhysicalKey;
    const auto p = static_cast<int>(key.physical);
    // The layout's letter wins over the position: on a French layout the key at KeyQ types 'a' and
    // gives the code of 'A', 65. Both cases give the same code.
    if (key.logical.kind == LogicalKey::Kind::Character) {
        const char32_t c = key.logical.character;
        if (c >= 'a' && c <= 'z') return vindle::KeyCode{uint32_t(c - 'a' + 'A')};
        if (c >= 'A' && c <= 'Z') return vindle::KeyCode{uint32_t(c)};
    }
    // Reached when the key types no Latin letter, so on a Cyrillic or Greek layout the letter keys
    // still give the codes of A to Z.
    if (p >= int(P::KeyA) && p <= int(P::KeyZ)) return vindle::KeyCode{uint32_t('A' + (p - int(P::KeyA)))};
    // Digits go by position, so Shift+1 keeps the code of '1', 49, though it types another
    // character.
    if (p >= int(P::Digit0) && p <= int(P::Digit9))
        return vindle::KeyCode{uint32_t('0' + (p - int(P::Digit0)))};
    // Keypad digits have codes of their own starting at 96, so keypad 5 gives 101 and differs from
    // the 5 in the main row.
    if (p >= int(P::Numpad0) && p <= int(P::Numpad9))
        return vindle::KeyCode{uint32_t(96 + (p - int(P::Numpad0)))};
    // Covers F1 to F15, codes 112 to 126. Higher function keys fall through the steps below and
    // end as UNKNOWN.
    if (p >= int(P::F1) && p < int(P::F1) + 15) return vindle::KeyCode{uint32_t(112 + (p - int(P::F1)))};
    switch (key.physical) {
        case P::NumpadMultiply: return vindle::KeyCode::MULTIPLY;
        case P::NumpadAdd: return vindle::KeyCode::PLUS;
        // Has to be decided by position here, since the named Enter further down would give
        // RETURN.
        case P::NumpadEnter: return vindle::KeyCode::NUMPAD_ENTER;
        case P::NumpadSubtract: return vindle::KeyCode::NUMPAD_MINUS;
        case P::NumpadDecimal: return vindle::KeyCode::NUMPAD_PERIOD;
        case P::NumpadDivide: return vindle::KeyCode::NUMPAD_SLASH;
        case P::Semicolon: return vindle::KeyCode::SEMICOLON;
        case P::Equal: return vindle::KeyCode::EQUALS;
        case P::Comma: return vindle::KeyCode::COMMA;
        case P::Minus: return vindle::KeyCode::MINUS;
        case P::Period: return vindle::KeyCode::PERIOD;
        case P::Slash: return vindle::KeyCode::SLASH;
        case P::Backquote: return vindle::KeyCode::GRAVE;
        case P::BracketLeft: return vindle::KeyCode::L_BRACKET;
        case P::Backslash: return vindle::KeyCode::BACKSLASH;
        case P::BracketRight: return vindle::KeyCode::R_BRACKET;
        case P::Quote: return vindle::KeyCode::APOSTROPHE;
        case P::Space: return vindle::KeyCode::SPACE;
        default: break;
    }
    // Covers a space typed by a key at some other position, which the switch above did not catch.
    if (key.logical.kind == LogicalKey::Kind::Character && key.logical.character == U' ')
        return vindle::KeyCode::SPACE;
    if (key.logical.kind != LogicalKey::Kind::Named) return vindle::KeyCode::UNKNOWN;
    using N = NamedKey;
    switch (key.logical.named) {
        case N::Backspace: return vindle::KeyCode::BACKSPACE;
        case N::Tab: return vindle::KeyCode::TAB;
        case N::Enter: return vindle::KeyCode::RETURN;
        case N::Shift: return vindle::KeyCode::SHIFT;
        case N::Control: return vindle::KeyCode::CONTROL;
        case N::Alt:
        case N::AltGraph: return vindle::KeyCode::ALT;
        case N::Super: return vindle::KeyCode::COMMAND;
        case N::Pause: return vindle::KeyCode::PAUSE;
        case N::CapsLock: return vindle::KeyCode::CAPS_LOCK;
        case N::Escape: return vindle::KeyCode::ESCAPE;
        case N::PageUp: return vindle::KeyCode::PG_UP;
        case N::PageDown: return vindle::KeyCode::PG_DOWN;
        case N::End: return vindle::KeyCode::END;
        case N::Home: return vindle::KeyCode::HOME;
        case N::ArrowLeft: return vindle::KeyCode::LEFT;
        case N::ArrowUp: return vindle::KeyCode::UP;
        case N::ArrowRight: return vindle::KeyCode::RIGHT;
        case N::ArrowDown: return vindle::KeyCode::DOWN;
        case N::Insert: return vindle::KeyCode::INSERT;
        case N::Delete: return vindle::KeyCode::DELETE;
        case N::NumLock: return vindle::KeyCode::NUM_LOCK;
        case N::ScrollLock: return vindle::KeyCode::SCROLL_LOCK;
        default: break;
    }
    // Function keys again, this time by meaning, for a key whose position is not an F key but
    // which the layout makes one. Named keys ahead of F1 give a negative number and stay unknown.
    const int n = static_cast<int>(key.logical.named) - static_cast<int>(N::F1);
    if (n >= 0 && n < 15) return vindle::KeyCode{uint32_t(112 + n)};
    return vindle::KeyCode::UNKNOWN;
}

namespace {

// The character code a key press carries for a movie.
char32_t key_character(const KeyDescriptor& key) {
    // The character comes as the layout gives it, so a letter keeps its case here while its key
    // code does not. Zero means the key has no character.
    if (key.logical.kind == LogicalKey::Kind::Character) return key.logical.character;
    if (key.logical.kind != LogicalKey::Kind::Named) return 0;
    switch (key.logical.named) {
        // These are the ASCII control codes of the keys: carriage return, tab, backspace, escape
        // and delete.
        case NamedKey::Enter: return 13;
        case NamedKey::Tab: return 9;
        case NamedKey::Backspace: return 8;
        case NamedKey::Escape: return 27;
        case NamedKey::Delete: return 127;
        default: return 0;
    }
}

}  // namespace

// Translates one input into the player events it stands for, in the order they must be delivered:
// usually one, two for a first touch down, none for a touch that is not the primary one.
std::vector<PlayerEvent> to_player_events(const WindowInput& i, bool primary_touch) {
    using K = WindowInput::Kind;
    switch (i.kind) {
        case K::MouseMove: return {PlayerEvent::mouse_move(i.x, i.y)};
        case K::MouseDown: return {PlayerEvent::mouse_down(i.x, i.y, i.button)};
        case K::MouseUp: return {PlayerEvent::mouse_up(i.x, i.y, i.button)};
        case K::MouseLeave: return {PlayerEvent::of(PlayerEvent::Kind::MouseLeave)};
        case K::FocusGained: return {PlayerEvent::of(PlayerEvent::Kind::FocusGained)};
        case K::FocusLost: return {PlayerEvent::of(PlayerEvent::Kind::FocusLost)};
        case K::KeyDown:
            return {PlayerEvent::key_down(key_code_of(i.key), key_character(i.key), i.key.location)};
        case K::KeyUp: return {PlayerEvent::key_up(key_code_of(i.key), key_character(i.key), i.key.location)};
        case K::TextInput: return {PlayerEvent::text(i.character)};
        case K::Touch: {
            // The first touch down acts as the mouse.
            if (!primary_touch) return {};
            switch (i.phase) {
                case WindowEvent::TouchPhase::Started:
                    // The move comes first, so the movie's mouse is already under the finger when
                    // the press arrives; a finger can land far from the last position.
                    return {PlayerEvent::mouse_move(i.x, i.y),
                            PlayerEvent::mouse_down(i.x, i.y, MouseButton::Left)};
                case WindowEvent::TouchPhase::Moved: return {PlayerEvent::mouse_move(i.x, i.y)};
                case WindowEvent::TouchPhase::Ended:
                case WindowEvent::TouchPhase::Cancelled:
                    // A cancelled touch releases the button as well, otherwise the movie would
                    // keep it pressed.
                    return {PlayerEvent::mouse_up(i.x, i.y, MouseButton::Left)};
            }
            return {};
        }
        case K::MouseWheel:
            return {PlayerEvent::mouse_wheel(i.wheel_unit == WheelUnit::Pixels
                                                 ? MouseWheelDelta::pixels(i.wheel)
                                                 : MouseWheelDelta::lines(i.wheel))};
        case K::TextControl: return {PlayerEvent::control(i.control)};
        // Compositions go to the movie as they are; the preedit cursor stays in
        // UTF-8 bytes of its text.
        case K::ImeCommit: return {PlayerEvent::ime_commit(i.text)};
        case K::ImePreedit: return {PlayerEvent::ime_preedit(i.text, i.cursor)};
    }
    return {};
}

}  // namespace vindle::desktop
