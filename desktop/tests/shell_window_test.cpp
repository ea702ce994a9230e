// The window's pieces that need no window: SDL events as window events, key
// mapping and text controls, and movie input (fitting, present pacing, the
// performance log, remembered sizes, memory relief and gamepads are in
// shell_window_parts_test.cpp).

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "desktop/input/movie_input.hpp"
#include "desktop/input/window_input.hpp"
#include "desktop/window/window_fit.hpp"
#include "url/url.hpp"

namespace fs = std::filesystem;
using namespace vindle;
using namespace vindle::desktop;
using namespace std::chrono_literals;
using K = WindowEvent::Kind;

namespace {

WindowFacts facts_800x600(uint32_t) { return WindowFacts{800, 600, 2.0, 2.0}; }

SDL_Event key(uint32_t type, SDL_Scancode sc, SDL_Keycode sym, uint16_t mod = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = 1;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}

SDL_Event text(const char* t) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = 1;
    std::strncpy(e.text.text, t, sizeof e.text.text - 1);
    return e;
}

std::vector<WindowEvent> keyboard_only(std::vector<WindowEvent> v) {
    std::erase_if(v, [](const WindowEvent& e) { return e.kind == K::ModifiersChanged; });
    return v;
}

}  // namespace

TEST(WindowEvents, KeyTakesItsTextAndLogicalKeyFromTheTextInput) {
    WindowEventReader r(&facts_800x600);
    // "a" with Shift: the text is "A", which is also the logical key.
    auto out = keyboard_only(r.push(key(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT)));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(r.waiting());
    out = r.push(text("A"));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, K::KeyboardInput);
    EXPECT_TRUE(out[0].flag);
    EXPECT_EQ(out[0].text, "A");
    EXPECT_EQ(out[0].key.physical, PhysicalKey::KeyA);
    EXPECT_EQ(out[0].key.logical, LogicalKey::of(U'A'));
    // A key without text goes out with the next event or at the turn's end.
    r.push(key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN));
    out = keyboard_only(r.push(key(SDL_KEYUP, SDL_SCANCODE_RETURN, SDLK_RETURN)));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].key.logical, LogicalKey::of(NamedKey::Enter));
    EXPECT_TRUE(out[0].text.empty());
    EXPECT_FALSE(out[1].flag);
    r.push(key(SDL_KEYDOWN, SDL_SCANCODE_KP_5, SDLK_KP_5));
    out = r.flush();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].key.location, KeyLocation::Numpad);
    EXPECT_EQ(out[0].key.physical, PhysicalKey::Numpad5);
    // Text no key waits for is an input method's commit.
    out = r.push(text("\xE6\x97\xA5"));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, K::ImeCommit);
}

TEST(WindowEvents, ModifiersAreReportedWhenTheyChange) {
    WindowEventReader r;
    auto out = r.push(key(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, K::ModifiersChanged);
    EXPECT_TRUE(out[0].modifiers.control);
    out = r.flush();
    EXPECT_EQ(out[0].key.location, KeyLocation::Left);
    EXPECT_EQ(out[0].key.logical, LogicalKey::of(NamedKey::Control));
    out = r.push(key(SDL_KEYDOWN, SDL_SCANCODE_C, 0x441, KMOD_LCTRL));  // Cyrillic es, Control held
    EXPECT_TRUE(out.empty());
}

TEST(WindowEvents, WindowPointerWheelTouchAndPreedit) {
    WindowEventReader r(&facts_800x600);
    SDL_Event w{};
    w.type = SDL_WINDOWEVENT;
    w.window.windowID = 1;
    const std::vector<std::pair<uint8_t, K>> table{
        {SDL_WINDOWEVENT_SIZE_CHANGED, K::Resized},
        {SDL_WINDOWEVENT_MINIMIZED, K::Resized},
        {SDL_WINDOWEVENT_HIDDEN, K::Occluded},
        {SDL_WINDOWEVENT_SHOWN, K::Occluded},
        {SDL_WINDOWEVENT_DISPLAY_CHANGED, K::ScaleFactorChanged},
        {SDL_WINDOWEVENT_CLOSE, K::CloseRequested},
        {SDL_WINDOWEVENT_EXPOSED, K::RedrawRequested},
        {SDL_WINDOWEVENT_LEAVE, K::CursorLeft},
        {SDL_WINDOWEVENT_FOCUS_LOST, K::Focused},
        {SDL_WINDOWEVENT_MOVED, K::Moved},
    };
    for (const auto& [sdl, kind] : table) {
        w.window.event = sdl;
        auto out = r.push(w);
        ASSERT_EQ(out.size(), 1u) << int(sdl);
        EXPECT_EQ(out[0].kind, kind) << int(sdl);
    }
    w.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    EXPECT_EQ(r.push(w)[0].width, 800u);  // pixels, not points
    w.window.event = SDL_WINDOWEVENT_MINIMIZED;
    EXPECT_EQ(r.push(w)[0].width, 0u);  // minimized is 0 x 0
    w.window.event = SDL_WINDOWEVENT_HIDDEN;
    EXPECT_TRUE(r.push(w)[0].flag);

    SDL_Event m{};
    m.type = SDL_MOUSEMOTION;
    m.motion.windowID = 1;
    m.motion.x = 10;
    m.motion.y = 7;
    auto out = r.push(m);
    EXPECT_DOUBLE_EQ(out[0].x, 20.0);
    EXPECT_DOUBLE_EQ(out[0].y, 14.0);
    m.motion.which = SDL_TOUCH_MOUSEID;  // the touch comes as a finger
    EXPECT_TRUE(r.push(m).empty());

    SDL_Event b{};
    b.type = SDL_MOUSEBUTTONDOWN;
    const std::vector<std::pair<uint8_t, MouseButton>> buttons{{SDL_BUTTON_LEFT, MouseButton::Left},
                                                               {SDL_BUTTON_RIGHT, MouseButton::Right},
                                                               {SDL_BUTTON_MIDDLE, MouseButton::Middle},
                                                               {SDL_BUTTON_X1, MouseButton::Unknown},
                                                               {SDL_BUTTON_X2, MouseButton::Unknown}};
    for (const auto& [sdl, button] : buttons) {
        b.button.button = sdl;
        EXPECT_EQ(r.push(b)[0].button, button) << int(sdl);
    }

    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.preciseY = 1.0f;
    EXPECT_DOUBLE_EQ(r.push(wheel)[0].dy, 1.0);
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    EXPECT_DOUBLE_EQ(r.push(wheel)[0].dy, -1.0);

    SDL_Event f{};
    f.type = SDL_FINGERDOWN;
    f.tfinger.windowID = 1;
    f.tfinger.fingerId = (int64_t(7) << 32) | 3;
    f.tfinger.x = 0.5f;
    f.tfinger.y = 0.25f;
    out = r.push(f);
    EXPECT_EQ(out[0].kind, K::Touch);
    EXPECT_DOUBLE_EQ(out[0].x, 400.0);
    EXPECT_DOUBLE_EQ(out[0].y, 150.0);
    EXPECT_EQ(out[0].phase, WindowEvent::TouchPhase::Started);

    SDL_Event edit{};
    edit.type = SDL_TEXTEDITING;
    std::strcpy(edit.edit.text,
                "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");  // three characters, three bytes each
    edit.edit.start = 1;
    edit.edit.length = 1;
    out = r.push(edit);
    ASSERT_TRUE(out[0].cursor);
    EXPECT_EQ(*out[0].cursor, (std::pair<size_t, size_t>{3, 6}));
}

TEST(Keys, PhysicalKeysAreTheUsbUsagesByName) {
    const std::vector<std::pair<SDL_Scancode, std::string>> table{
        {SDL_SCANCODE_A, "KeyA"},
        {SDL_SCANCODE_Z, "KeyZ"},
        {SDL_SCANCODE_0, "Digit0"},
        {SDL_SCANCODE_9, "Digit9"},
        {SDL_SCANCODE_GRAVE, "Backquote"},
        {SDL_SCANCODE_RALT, "AltRight"},
        {SDL_SCANCODE_KP_ENTER, "NumpadEnter"},
        {SDL_SCANCODE_F24, "F24"},
        {SDL_SCANCODE_APPLICATION, "ContextMenu"},
        {SDL_SCANCODE_INTERNATIONAL3, "IntlYen"},
        {SDL_SCANCODE_NONUSBACKSLASH, "IntlBackslash"},
        {SDL_SCANCODE_LANG1, "Unknown"},
        {SDL_SCANCODE_HELP, "Unknown"},
        {SDL_SCANCODE_VOLUMEUP, "Unknown"},
        {SDL_SCANCODE_KP_EQUALS, "Unknown"},
    };
    for (const auto& [sc, name] : table) EXPECT_EQ(to_string(physical_key_of_scancode(sc)), name) << int(sc);
}

TEST(Keys, TextControlsTable) {
    auto ctl = [](LogicalKey logical, PhysicalKey physical, Modifiers m) {
        return text_control_of(KeyDescriptor{logical, KeyLocation::Standard, physical}, m);
    };
    const Modifiers ctrl{false, true, false, false}, cmd{false, false, false, true};
    const Modifiers shift_ctrl{true, true, false, false}, ctrl_alt{false, true, true, false}, none{};
    using T = TextControlCode;
    // Control+C with a layout whose C key gives a Cyrillic letter: the physical key decides.
    EXPECT_EQ(ctl(LogicalKey::of(U'\u0441'), PhysicalKey::KeyC, ctrl), T::Copy);
    EXPECT_EQ(ctl(LogicalKey::of(U'a'), PhysicalKey::KeyQ, ctrl), T::SelectAll);  // the letter decides
    EXPECT_EQ(ctl(LogicalKey::of(U'V'), PhysicalKey::KeyV, cmd), T::Paste);
    EXPECT_EQ(ctl(LogicalKey::of(U'x'), PhysicalKey::KeyX, ctrl), T::Cut);
    EXPECT_EQ(ctl(LogicalKey::of(U'b'), PhysicalKey::KeyB, ctrl), std::nullopt);
    EXPECT_EQ(ctl(LogicalKey::of(U'q'), PhysicalKey::KeyC, ctrl),
              std::nullopt);  // another letter: no physical look
    EXPECT_EQ(ctl(LogicalKey::of(U'v'), PhysicalKey::KeyV, ctrl_alt), std::nullopt);
    EXPECT_EQ(ctl(LogicalKey::of(NamedKey::ArrowLeft), PhysicalKey::ArrowLeft, shift_ctrl),
              T::SelectLeftWord);
    EXPECT_EQ(ctl(LogicalKey::of(NamedKey::ArrowRight), PhysicalKey::ArrowRight, none), T::MoveRight);
    EXPECT_EQ(ctl(LogicalKey::of(NamedKey::Home), PhysicalKey::Home, Modifiers{true}), T::SelectLeftLine);
    EXPECT_EQ(ctl(LogicalKey::of(NamedKey::End), PhysicalKey::End, ctrl), T::MoveRightDocument);
    EXPECT_EQ(ctl(LogicalKey::of(NamedKey::Delete), PhysicalKey::Delete, cmd), T::DeleteWord);
    EXPECT_EQ(ctl(LogicalKey::of(NamedKey::Backspace), PhysicalKey::Backspace, none), T::Backspace);
    EXPECT_EQ(ctl(LogicalKey::of(NamedKey::Enter), PhysicalKey::Enter, ctrl), T::Enter);
    EXPECT_EQ(ctl(LogicalKey::of(NamedKey::ArrowUp), PhysicalKey::ArrowUp, none), std::nullopt);
    EXPECT_EQ(ctl(LogicalKey::of(NamedKey::PageDown), PhysicalKey::PageDown, none), std::nullopt);
}

TEST(Keys, KeyCodesAndPlayerEvents) {
    EXPECT_EQ(key_code_of({LogicalKey::of(U'a'), KeyLocation::Standard, PhysicalKey::KeyA}),
              vindle::KeyCode{65});
    EXPECT_EQ(key_code_of({LogicalKey::of(U'\u0444'), KeyLocation::Standard, PhysicalKey::KeyA}),
              vindle::KeyCode{65});
    EXPECT_EQ(key_code_of({LogicalKey::of(U'!'), KeyLocation::Standard, PhysicalKey::Digit1}),
              vindle::KeyCode{49});
    EXPECT_EQ(key_code_of({LogicalKey::of(NamedKey::Enter), KeyLocation::Standard, PhysicalKey::Enter}),
              vindle::KeyCode::RETURN);
    EXPECT_EQ(key_code_of({LogicalKey::of(U'7'), KeyLocation::Numpad, PhysicalKey::Numpad7}),
              vindle::KeyCode{103});
    EXPECT_EQ(key_code_of({LogicalKey::of(NamedKey::F1), KeyLocation::Standard, PhysicalKey::F1}),
              vindle::KeyCode{112});
    EXPECT_EQ(key_code_of({LogicalKey::of(U' '), KeyLocation::Standard, PhysicalKey::Space}),
              vindle::KeyCode::SPACE);
    WindowInput down = WindowInput::of(WindowInput::Kind::KeyDown);
    down.key = {LogicalKey::of(NamedKey::Enter), KeyLocation::Standard, PhysicalKey::Enter};
    EXPECT_EQ(to_player_events(down, true), std::vector{PlayerEvent::key_down(vindle::KeyCode::RETURN, 13)});
    WindowInput t = WindowInput::of(WindowInput::Kind::Touch);
    t.x = 5;
    t.y = 6;
    EXPECT_EQ(to_player_events(t, true),
              (std::vector{PlayerEvent::mouse_move(5, 6), PlayerEvent::mouse_down(5, 6, MouseButton::Left)}));
    EXPECT_TRUE(to_player_events(t, false).empty());  // a second finger
    WindowInput control = WindowInput::of(WindowInput::Kind::TextControl);
    control.control = TextControlCode::Copy;
    EXPECT_EQ(to_player_events(control, true), std::vector{PlayerEvent::control(TextControlCode::Copy)});
    WindowInput wheel = WindowInput::of(WindowInput::Kind::MouseWheel);
    wheel.wheel = -3;
    EXPECT_EQ(to_player_events(wheel, true),
              std::vector{PlayerEvent::mouse_wheel(MouseWheelDelta::lines(-3))});
    wheel.wheel_unit = WheelUnit::Pixels;
    wheel.wheel = 40;
    EXPECT_EQ(to_player_events(wheel, true),
              std::vector{PlayerEvent::mouse_wheel(MouseWheelDelta::pixels(40))});
}

// ---- movie input

namespace {

struct InputFixture {
    PlayerController controller{[](const LaunchOptions&, const url::Url&, MovieRole,
                                   const std::shared_ptr<BusState>&) -> ActivePlayer { std::abort(); },
                                [](Player&, const PlayerEvent&) { return false; }};
    std::vector<std::pair<Pane, std::string>> got;
    bool handled = false;
    MovieInput input{controller, [this](Pane p, const WindowInput& i) {
                         got.emplace_back(p, describe(i));
                         return handled;
                     }};
    std::vector<std::string> texts() const {
        std::vector<std::string> v;
        for (const auto& [p, t] : got) v.push_back(t);
        return v;
    }
    WindowEvent key_event(LogicalKey logical, PhysicalKey physical, bool pressed, std::string text = {}) {
        WindowEvent e = WindowEvent::of(K::KeyboardInput);
        e.key = {logical, KeyLocation::Standard, physical};
        e.flag = pressed;
        e.text = std::move(text);
        return e;
    }
};

}  // namespace

TEST(MovieInput, KeysGiveTextOrTextControls) {
    InputFixture f;
    f.input.keyboard_input(InputSource::MainWindow,
                           f.key_event(LogicalKey::of(U'a'), PhysicalKey::KeyA, true, "a"));
    f.input.keyboard_input(InputSource::MainWindow,
                           f.key_event(LogicalKey::of(U'a'), PhysicalKey::KeyA, false));
    f.input.keyboard_input(InputSource::MainWindow,
                           f.key_event(LogicalKey::of(NamedKey::Enter), PhysicalKey::Enter, true, "\r"));
    f.input.modifiers_changed(Modifiers{false, true, false, false});
    f.input.keyboard_input(InputSource::MainWindow,
                           f.key_event(LogicalKey::of(U'\u0441'), PhysicalKey::KeyC, true));
    EXPECT_EQ(f.texts(),
              (std::vector<std::string>{"KeyDown U+0061 KeyA 0", "TextInput U+0061", "KeyUp U+0061 KeyA 0",
                                        "KeyDown Enter Enter 0", "TextControl Enter", "KeyDown U+0441 KeyC 0",
                                        "TextControl Copy"}));
}

// SDL's composition events, read from the window and sent on by the movie
// input, reach the player as input-method events with the cursor in bytes.
TEST(MovieInput, CompositionsReachThePlayerAsInputMethodEvents) {
    auto editing = [](const char* text, int start, int length) {
        SDL_Event e{};
        e.type = SDL_TEXTEDITING;
        e.edit.windowID = 1;
        std::strcpy(e.edit.text, text);
        e.edit.start = start;
        e.edit.length = length;
        return e;
    };
    SDL_Event committed{};
    committed.type = SDL_TEXTINPUT;
    committed.text.windowID = 1;
    std::strcpy(committed.text.text, "\xE6\x97\xA5\xE6\x9C\xAC");
    using Range = std::pair<size_t, size_t>;
    const struct {
        const char* name;
        SDL_Event event;
        PlayerEvent expected;
    } table[] = {
        // Three characters of three bytes each; the second is selected.
        {"range on the second character", editing("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 1, 1),
         PlayerEvent::ime_preedit("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", Range{3, 6})},
        {"caret after the last character", editing("a\xC3\xA9", 2, 0),
         PlayerEvent::ime_preedit("a\xC3\xA9", Range{3, 3})},
        {"no cursor", editing("ka", -1, 0), PlayerEvent::ime_preedit("ka")},
        {"the composition ends", editing("", 0, 0), PlayerEvent::ime_preedit("")},
        {"a commit", committed, PlayerEvent::ime_commit("\xE6\x97\xA5\xE6\x9C\xAC")},
    };
    for (const auto& row : table) {
        WindowEventReader reader;
        std::vector<WindowInput> sent;
        PlayerController controller{[](const LaunchOptions&, const url::Url&, MovieRole,
                                       const std::shared_ptr<BusState>&) -> ActivePlayer { std::abort(); },
                                    [](Player&, const PlayerEvent&) { return false; }};
        MovieInput input{controller, [&](Pane, const WindowInput& i) {
                             sent.push_back(i);
                             return false;
                         }};
        for (const WindowEvent& e : reader.push(row.event)) input.ime(e);
        ASSERT_EQ(sent.size(), 1u) << row.name;
        EXPECT_EQ(to_player_events(sent[0], true), std::vector{row.expected}) << row.name;
    }
    // A commit while a composition is shown ends it first; one after the
    // composition ended does not.
    WindowEventReader reader;
    auto kinds = [&](const SDL_Event& e) {
        std::vector<std::pair<K, std::string>> v;
        for (const WindowEvent& w : reader.push(e)) v.emplace_back(w.kind, w.text);
        return v;
    };
    using Kinds = std::vector<std::pair<K, std::string>>;
    EXPECT_EQ(kinds(editing("nihon", 5, 0)), (Kinds{{K::ImePreedit, "nihon"}}));
    EXPECT_EQ(kinds(committed), (Kinds{{K::ImePreedit, ""}, {K::ImeCommit, "\xE6\x97\xA5\xE6\x9C\xAC"}}));
    EXPECT_EQ(kinds(editing("", 0, 0)), (Kinds{{K::ImePreedit, ""}}));
    EXPECT_EQ(kinds(editing("ka", 2, 0)), (Kinds{{K::ImePreedit, "ka"}}));
    EXPECT_EQ(kinds(editing("", 0, 0)), (Kinds{{K::ImePreedit, ""}}));
    EXPECT_EQ(kinds(committed), (Kinds{{K::ImeCommit, "\xE6\x97\xA5\xE6\x9C\xAC"}}));
}

TEST(MovieInput, PointerMovesAreCoalesced) {
    InputFixture f;
    f.input.cursor_moved(InputSource::MainWindow, 1, 1);
    f.input.cursor_moved(InputSource::MainWindow, 2, 2);
    f.input.cursor_moved(InputSource::MainWindow, 3, 4);
    EXPECT_TRUE(f.got.empty());
    f.input.send_mouse_move();
    f.input.send_mouse_move();  // nothing pending
    EXPECT_EQ(f.texts(), std::vector<std::string>{"MouseMove 3 4"});
    EXPECT_EQ(f.input.mouse_moves, 1u);
    f.input.cursor_moved(InputSource::MainWindow, 3, 4);  // the same position queues nothing
    EXPECT_FALSE(f.input.pending_mouse_move);
}

TEST(MovieInput, UnhandledRightClickOpensTheMenuWhoseCloseReleasesTheButton) {
    InputFixture f;
    f.input.cursor_moved(InputSource::MainWindow, 30, 40);
    f.input.send_mouse_move();
    f.got.clear();
    // No player in the pane: a press opens no menu.
    f.input.mouse_input(InputSource::MainWindow, MouseButton::Right, true);
    EXPECT_FALSE(f.input.menu);
    EXPECT_EQ(f.texts(), std::vector<std::string>{"MouseDown 30 40 2"});
}

TEST(MovieInput, TouchesThatDidNotStartOnTheMovieAreDropped) {
    InputFixture f;
    WindowEvent t = WindowEvent::of(K::Touch);
    t.touch_id = 9;
    t.phase = WindowEvent::TouchPhase::Moved;
    f.input.touch(InputSource::MainWindow, t);
    EXPECT_TRUE(f.got.empty());
    t.phase = WindowEvent::TouchPhase::Started;
    t.x = 5;
    f.input.touch(InputSource::MainWindow, t);
    WindowEvent second = t;
    second.touch_id = 10;
    f.input.touch(InputSource::MainWindow, second);
    t.phase = WindowEvent::TouchPhase::Ended;
    f.input.touch(InputSource::MainWindow, t);
    EXPECT_TRUE(f.input.movie_touches.size() == 1 && f.input.movie_touches[0].first == 10);
    ASSERT_EQ(f.got.size(), 3u);
    EXPECT_EQ(f.got[0].second, "Touch 9 0 5 0");
    EXPECT_EQ(f.got[1].second, "Touch 10 0 5 0");
    EXPECT_EQ(f.got[2].second, "Touch 9 2 5 0");
}

TEST(MovieInput, WheelLinesAndPixels) {
    InputFixture f;
    WindowEvent w = WindowEvent::of(K::MouseWheel);
    w.dy = 2;
    f.input.mouse_wheel(InputSource::MainWindow, w, 2.0);
    w.wheel_in_pixels = true;
    w.dy = 30;
    f.input.mouse_wheel(InputSource::MainWindow, w, 2.0);
    EXPECT_EQ(f.texts(), (std::vector<std::string>{"MouseWheel Lines 2", "MouseWheel Pixels 15"}));
}
