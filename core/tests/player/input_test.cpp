// The host's input: event values, key code names, and `Player::handle_event`
// driving the pointer over an AVM1 button of a loaded movie.

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/display_object/avm1_button.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/events.hpp"
#include "core/focus_tracker.hpp"
#include "core/input.hpp"
#include "core/player.hpp"
#include "core/tests/player/test_util.hpp"
#include "render/software/backend.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle {
namespace {

using display_object::Avm1Button;
using display_object::MovieClip;
using namespace tests;

// Both directions are checked from one table, so each pair has to survive the round trip from code
// to name and back. A name that maps to a second code, or a code whose name is not accepted as
// input, fails here.
TEST(KeyCodeTest, NamesBothWays) {
    const std::vector<std::pair<uint32_t, std::string>> cases{
        {0, "unknown"},   {1, "mouse-left"},     {4, "mouse-middle"}, {13, "return"}, {32, "space"},
        {48, "key0"},     {57, "key9"},          {65, "a"},           {90, "z"},      {96, "numpad0"},
        {105, "numpad9"}, {108, "numpad-enter"}, {112, "f1"},         {135, "f24"},   {144, "num-lock"},
        {192, "grave"},   {222, "apostrophe"},
    };
    for (const auto& [code, name] : cases) {
        SCOPED_TRACE(name);
        // The expected name is wrapped in an optional, so a code that has lost its name shows up
        // as a mismatch and no empty optional is dereferenced.
        EXPECT_EQ(KeyCode{code}.name(), std::optional<std::string_view>(name));
        EXPECT_EQ(KeyCode::from_name(name), KeyCode{code});
    }
    // Codes without a name are still codes; names that are not in the table are none.
    for (uint32_t code : {3u, 47u, 91u, 136u, 256u, 0x263Au}) EXPECT_FALSE(KeyCode{code}.name()) << code;
    // The lookup is exact. "A" and "Space" fail on case alone, while "f25", "key10" and "numpad10"
    // lie one past the ends of their series, which stop at f24, key9 and numpad9.
    for (const char* name : {"", "A", "f25", "key10", "numpad10", "Space"})
        EXPECT_FALSE(KeyCode::from_name(name)) << name;
}

// Left is bit 0x02, right 0x04 and middle 0x08, so left and middle held together give 0x0A.
// Setting the unknown button has to leave the mask as it was.
TEST(MouseButtonsTest, BitsAndKeyCodes) {
    MouseButtons b;
    b.set(MouseButton::Left, true);
    b.set(MouseButton::Middle, true);
    b.set(MouseButton::Unknown, true);  // no bit
    EXPECT_EQ(b.bits, 0x0A);
    const MouseButtons after{0x06};
    // The exclusive or of two masks leaves the buttons that differ: 0x0A ^ 0x06 = 0x0C, which is
    // 0x08 (middle) and 0x04 (right). Left is held in both and cancels out.
    EXPECT_EQ((b ^ after).bits, 0x0C);  // middle went up, right went down
    EXPECT_EQ(key_code_of(MouseButton::Left), KeyCode::MOUSE_LEFT);
    EXPECT_EQ(key_code_of(MouseButton::Right), KeyCode::MOUSE_RIGHT);
    EXPECT_EQ(key_code_of(MouseButton::Middle), KeyCode::MOUSE_MIDDLE);
    EXPECT_FALSE(key_code_of(MouseButton::Unknown));
}

TEST(PixelsToTwipsTest, SaturatesAndTakesNanAsZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A pixel is 20 twips, and the fraction is cut off toward zero: 0.04 * 20 = 0.8 gives 0, where
    // rounding would give 1, and -0.8 gives 0, where rounding down would give -1. 1e12 pixels
    // would be 2e13 twips, far outside 32 bits, so the result stops at the limit.
    const std::vector<std::pair<double, int32_t>> cases{
        {0.0, 0},
        {1.0, 20},
        {7.5, 150},
        {-2.5, -50},
        {0.04, 0},
        {-0.04, 0},
        {nan, 0},
        {inf, std::numeric_limits<int32_t>::max()},
        {-inf, std::numeric_limits<int32_t>::min()},
        {1e12, std::numeric_limits<int32_t>::max()},
        {-1e12, std::numeric_limits<int32_t>::min()},
    };
    for (const auto& [pixels, twips] : cases) EXPECT_EQ(pixels_to_twips_saturating(pixels), twips) << pixels;
}

// A movie of 550x400 pixels with a button whose hit area covers (5..15, 5..15)
// stage pixels; shape 1 is its up look, 2 over, 3 down.
Bytes button_movie() {
    // Sizes and offsets are in twips. The looks are 100 twips (5 pixels) wide and the hit shape
    // 200 (10 pixels); placed at 100, the looks cover 5..10 and the hit area 5..15. Each button
    // record holds a state bit (1 up, 2 over, 4 down, 8 hit test), a shape id and a depth. The
    // tests' pointer and pixel coordinates depend on these numbers.
    return swf_file(6, concat({define_shape(1, 100, 100, 255, 0, 0), define_shape(2, 100, 100, 0, 255, 0),
                               define_shape(3, 100, 100, 0, 0, 255), define_shape(4, 200, 200),
                               define_button2(30, false, {{1, 1, 1}, {2, 2, 2}, {4, 3, 2}, {8, 4, 1}}, {}),
                               Place2(1).id(30).translate(100, 100).bytes(), show_frame(), end_tag()}));
}

// Writes the button movie to a folder of its own and can play it. The constructor only writes the
// file; load() has to succeed before state() can find a button. Tests that need a player with
// another renderer use just the file and leave `t` unloaded.
struct ButtonPlayer {
    std::filesystem::path dir;
    player_testing::TestPlayer t{PlayerBuilder().with_autoplay(true)};

    ButtonPlayer() {
        // The object's address goes into the folder name, so two of these alive at once in one
        // process do not share a folder.
        dir = std::filesystem::temp_directory_path() /
              ("vindle-input-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(dir);
        const Bytes file = button_movie();
        // The stream is a temporary, so it is flushed and closed at the end of this statement, and
        // the file is complete before load() opens it.
        std::ofstream(dir / "button.swf", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    ~ButtonPlayer() {
        // With an error_code, remove_all reports a failure through `ec` where the other overload
        // would throw, and an exception leaving a destructor would end the whole test run.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // One frame is run after a successful load so that the movie's first frame places the button
    // at depth 1, where state() looks for it. A failed load returns false without running a frame.
    bool load() {
        if (!t.load("file://" + (dir / "button.swf").string()).has_value()) return false;
        t.player->lock()->run_frame();
        return true;
    }
    // Reads the button's state from the live display tree on each call. It takes the player's lock
    // itself, and its callers hold no lock of their own at that moment. An empty result means
    // there was no stage, root clip or button at depth 1, and it compares unequal to any
    // ButtonState.
    std::optional<ButtonState> state() {
        auto p = t.player->lock();
        // The return type is spelled out because the lambda returns both nullopt and a
        // ButtonState, from which no common type can be deduced.
        return p->mutate_with_update_context([](UpdateContext& c) -> std::optional<ButtonState> {
            DisplayObject root = c.stage ? c.stage->root_clip() : DisplayObject{};
            auto clip = root ? root.as<MovieClip>() : nullptr;
            if (!clip) return std::nullopt;
            DisplayObject o = clip->raw_container()->child_by_depth(1);
            auto b = o ? o.as<Avm1Button>() : nullptr;
            if (!b) return std::nullopt;
            return b->state();
        });
    }
};

TEST(PlayerHandleEventTest, PointerDrivesTheButton) {
    ButtonPlayer b;
    ASSERT_TRUE(b.load());
    {
        // With the viewport at the movie's own size, viewport pixels and stage pixels are the
        // same, so the steps below can use stage coordinates. The block ends the lock before
        // state() takes its own.
        auto p = b.t.player->lock();
        p->set_viewport_dimensions(550, 400, 1.0);
    }
    ASSERT_EQ(b.state(), ButtonState::Up);
    // `state` is the button's state after the event, and `handled` is what handle_event should
    // return for it.
    struct Step {
        const char* name;
        PlayerEvent event;
        ButtonState state;
        bool handled;
    };
    using K = PlayerEvent::Kind;
    // The steps run in order on one player, each starting from the state the one before left.
    // Dragging out with the left button held gives Over, not Up, since the press still belongs to
    // the button; the release at (300, 300) then gives Up. Moving or dropping a step changes what
    // the later ones should expect.
    const Step steps[] = {
        {"away", PlayerEvent::mouse_move(100, 100), ButtonState::Up, false},
        {"over", PlayerEvent::mouse_move(10, 10), ButtonState::Over, false},
        {"still over", PlayerEvent::mouse_move(11, 11), ButtonState::Over, false},
        {"right press is not a press", PlayerEvent::mouse_down(11, 11, MouseButton::Right), ButtonState::Over,
         false},
        {"left press", PlayerEvent::mouse_down(11, 11, MouseButton::Left, 0), ButtonState::Down, false},
        {"drag out", PlayerEvent::mouse_move(200, 200), ButtonState::Over, false},
        {"drag over", PlayerEvent::mouse_move(12, 12), ButtonState::Down, false},
        {"release inside", PlayerEvent::mouse_up(12, 12, MouseButton::Left), ButtonState::Over, false},
        {"a key no button waits for", PlayerEvent::key_down(KeyCode{65}, U'a'), ButtonState::Over, false},
        {"text no button waits for", PlayerEvent::text(U'a'), ButtonState::Over, false},
        {"window focus is taken", PlayerEvent::of(K::FocusLost), ButtonState::Over, true},
        {"leaving the movie rolls out", PlayerEvent::of(K::MouseLeave), ButtonState::Up, false},
        {"back in", PlayerEvent::mouse_move(6, 6), ButtonState::Over, false},
        {"press", PlayerEvent::mouse_down(6, 6, MouseButton::Left), ButtonState::Down, false},
        {"release outside", PlayerEvent::mouse_up(300, 300, MouseButton::Left), ButtonState::Up, false},
        {"NaN is the stage's corner", PlayerEvent::mouse_move(std::nan(""), std::nan("")), ButtonState::Up,
         false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // The button's states change; no handler reports the pointer events as handled.
        bool handled = b.t.player->lock()->handle_event(s.event);
        EXPECT_EQ(handled, s.handled);
        EXPECT_EQ(b.state(), s.state);
    }
    auto p = b.t.player->lock();
    EXPECT_EQ(p->mouse_position(), (MousePosition{swf::Twips(0), swf::Twips(0)}));
    // 300 pixels * 20 = 6000 twips: the release at (300, 300) moved the pointer too, although no
    // move event went there. The NaN move then made that the previous position.
    EXPECT_EQ(p->previous_mouse_position(), (MousePosition{swf::Twips(6000), swf::Twips(6000)}));
    // The right press came before the FocusLost step, so this also shows that losing window focus
    // does not clear the mouse button mask.
    EXPECT_EQ(p->mouse_buttons().bits, 0x04);  // the right button was never let go
}

TEST(PlayerHandleEventTest, ViewportPixelsMapThroughTheStageMatrix) {
    ButtonPlayer b;
    ASSERT_TRUE(b.load());
    auto p = b.t.player->lock();
    // Twice the movie's size: the stage is shown at twice its scale.
    p->set_viewport_dimensions(1100, 800, 1.0);
    // The viewport is twice the movie, so 20 viewport pixels are 10 stage pixels, or 200 twips.
    p->handle_event(PlayerEvent::mouse_move(20, 20));
    EXPECT_EQ(p->mouse_position(), (MousePosition{swf::Twips(200), swf::Twips(200)}));
    // Half of the 32-bit limit 2,147,483,647 is about 1,073,741,823, which is why the bounds below
    // are set at one billion either way.
    p->handle_event(PlayerEvent::mouse_move(1e300, -1e300));
    // Saturated to the 32-bit range before the matrix halves it.
    EXPECT_GT(p->mouse_position().x.get(), 1'000'000'000);
    EXPECT_LT(p->mouse_position().y.get(), -1'000'000'000);
    // An ordinary move after the saturated one has to bring the pointer back: (24, 24) is (12, 12)
    // on the stage, inside the hit area again.
    p->handle_event(PlayerEvent::mouse_move(24, 24));
    p->handle_event(PlayerEvent::mouse_down(24, 24, MouseButton::Left));
    EXPECT_EQ(p->mouse_buttons().bits, 0x02);
}

// The frame is drawn through the stage's view matrix, as the pointer is mapped:
// at twice the movie's size the button's up look (5..10 stage pixels) covers
// 10..20 viewport pixels.
TEST(PlayerHandleEventTest, TheFrameIsDrawnThroughTheStageMatrix) {
    // Here `b` only supplies the file and keeps its folder alive until the test ends. The player
    // under test is `t`, built with a software renderer whose pixels can be read back.
    ButtonPlayer b;
    PlayerBuilder builder;
    builder.with_autoplay(true).with_renderer(std::make_unique<render_software::SoftwareRenderBackend>(
        render::ViewportDimensions{550, 400, 1.0}, render_software::BackendOptions{false, false, 1}));
    player_testing::TestPlayer t(builder);
    ASSERT_TRUE(t.load("file://" + (b.dir / "button.swf").string()).has_value());
    auto p = t.player->lock();
    p->run_frame();
    p->set_viewport_dimensions(1100, 800, 1.0);
    p->render_at(0.0);
    // The pointer refers to the renderer the player owns, so it is good only while that player
    // lives and keeps this renderer.
    auto* software = dynamic_cast<render_software::SoftwareRenderBackend*>(&p->renderer());
    ASSERT_NE(software, nullptr);
    // wait() comes between render_at and the read so that the pixels checked belong to this
    // picture, and the frame's own lock is held while they are read.
    software->wait();
    const auto& frame = software->frame();
    std::lock_guard lock(frame->lock);
    ASSERT_EQ(frame->width, 1100u);
    // Pixels lie row by row, four bytes each, with the frame's width as the stride: (12, 12)
    // starts at (12 * 1100 + 12) * 4 = 52848. The fourth byte is not compared.
    auto red_at = [&](uint32_t x, uint32_t y) {
        const uint8_t* px = frame->pixels.data() + (size_t(y) * frame->width + x) * 4;
        return px[0] == 255 && px[1] == 0 && px[2] == 0;
    };
    // Two points inside 10..20 and one on either side of it. Were the view matrix left out, the
    // square would cover 5..10, so (12, 12) would not be red and (8, 8) would be.
    EXPECT_TRUE(red_at(12, 12));
    EXPECT_TRUE(red_at(18, 18));
    EXPECT_FALSE(red_at(22, 22));
    EXPECT_FALSE(red_at(8, 8));
}

// Tab puts focus on the button and the frame shows the yellow rectangle around
// it; a left press hides it again.
TEST(PlayerHandleEventTest, TabShowsTheFocusRectangle) {
    ButtonPlayer b;
    PlayerBuilder builder;
    builder.with_autoplay(true).with_renderer(std::make_unique<render_software::SoftwareRenderBackend>(
        render::ViewportDimensions{550, 400, 1.0}, render_software::BackendOptions{false, false, 1}));
    player_testing::TestPlayer t(builder);
    ASSERT_TRUE(t.load("file://" + (b.dir / "button.swf").string()).has_value());
    auto p = t.player->lock();
    p->run_frame();
    p->set_viewport_dimensions(550, 400, 1.0);
    auto* software = dynamic_cast<render_software::SoftwareRenderBackend*>(&p->renderer());
    ASSERT_NE(software, nullptr);
    // Each call renders a new picture before reading, so it shows the highlight as it is at that
    // moment. The colour is returned by value because the frame's lock is released when the call
    // ends.
    auto pixel_at = [&](uint32_t x, uint32_t y) {
        p->render_at(0.0);
        software->wait();
        const auto& frame = software->frame();
        std::lock_guard lock(frame->lock);
        const uint8_t* px = frame->pixels.data() + (size_t(y) * frame->width + x) * 4;
        return std::array<uint8_t, 3>{px[0], px[1], px[2]};
    };
    const std::array<uint8_t, 3> yellow{255, 255, 0}, red{255, 0, 0};
    // The corner is red before Tab is pressed, so the yellow found there afterwards has to come
    // from the focus rectangle.
    EXPECT_EQ(pixel_at(5, 5), red);
    p->handle_event(PlayerEvent::key_down(KeyCode::TAB, U'\t'));
    EXPECT_EQ(p->focus_tracker().highlight(), FocusHighlight::Visible);
    // The border runs around the button's bounds (5..10 pixels); nothing outside it.
    EXPECT_EQ(pixel_at(5, 5), yellow);
    // Bounds of 5..10 pixels cover pixels 5 to 9, so (9, 9) is the last corner of the border, and
    // (10, 10) and (4, 4) below are the first pixels outside it.
    EXPECT_EQ(pixel_at(9, 9), yellow);
    EXPECT_NE(pixel_at(16, 16), yellow);
    EXPECT_NE(pixel_at(10, 10), yellow);
    EXPECT_NE(pixel_at(4, 4), yellow);
    // The press is far from the button, so it is the press itself that hides the rectangle and not
    // a change in the button's state.
    p->handle_event(PlayerEvent::mouse_down(300, 300, MouseButton::Left));
    EXPECT_EQ(p->focus_tracker().highlight(), FocusHighlight::Hidden);
    EXPECT_NE(pixel_at(5, 5), yellow);
}

// The rectangle is drawn over the display tree: showing and hiding it asks for
// a picture, a frame that changes nothing else does not.
TEST(PlayerHandleEventTest, TheFocusRectangleAsksForRenders) {
    ButtonPlayer b;
    ASSERT_TRUE(b.load());
    auto p = b.t.player->lock();
    p->set_viewport_dimensions(550, 400, 1.0);
    // Rendering once clears the mark left by loading and by the viewport change. Without it the
    // check after Tab would pass whatever Tab did.
    p->render_at(0.0);
    EXPECT_FALSE(p->needs_render());
    p->handle_event(PlayerEvent::key_down(KeyCode::TAB, U'\t'));
    ASSERT_EQ(p->focus_tracker().highlight(), FocusHighlight::Visible);
    EXPECT_TRUE(p->needs_render());
    p->render_at(0.0);
    // The rectangle is still visible during this frame. Its being shown does not ask for a
    // picture; a change in whether it is shown does.
    p->run_frame();
    EXPECT_FALSE(p->needs_render());
    // The highlight is hidden directly on the tracker, with no event or frame in between, so
    // needs_render has to notice the change by itself.
    p->focus_tracker().hide_highlight();
    EXPECT_TRUE(p->needs_render());
    p->render_at(0.0);
    EXPECT_FALSE(p->needs_render());
}

// The arrow keys' ranking against an origin of 100..200 twips both ways: beside
// and overlapping ranks 0, the down arrow's "beside but reaching lower" rank 1,
// and the diagonal rank 2, measured from the far edges.
TEST(NavigationOrderingTest, RanksAndDistances) {
    using D = NavigationOrdering::Direction;
    using Key = std::optional<std::pair<int, int64_t>>;
    // The arguments are both x edges and then both y edges, not two corner points. y grows
    // downward, so a candidate above the origin has the smaller y values.
    auto rect = [](int x0, int x1, int y0, int y1) {
        return render::TwipsRect{swf::Twips(x0), swf::Twips(x1), swf::Twips(y0), swf::Twips(y1)};
    };
    const render::TwipsRect origin = rect(100, 200, 100, 200);
    struct Case {
        const char* name;
        D direction;
        render::TwipsRect candidate;
        Key key;
    };
    // A rank 0 distance runs from the origin's far edge to the candidate's near one: "up,
    // overlapping" is 200 - 50 = 150. Rank 1 here measures sideways, 200 - 0 = 200. A diagonal
    // adds the squares of the spans between the far edges: "up, off to the right" has 400 - 100 =
    // 300 and 200 - 0 = 200. As a std::pair the key orders by rank before distance. An empty key
    // means the candidate does not lie in that direction.
    const Case cases[] = {
        {"up, overlapping", D::Up, rect(150, 250, 0, 50), Key{{0, 150}}},
        {"up, off to the right: diagonal", D::Up, rect(300, 400, 0, 50), Key{{2, 300 * 300 + 200 * 200}}},
        {"up, bottom level with the origin's", D::Up, rect(150, 160, 0, 200), std::nullopt},
        {"down, overlapping", D::Down, rect(150, 160, 300, 310), Key{{0, 200}}},
        {"down, beside and reaching lower", D::Down, rect(0, 50, 150, 250), Key{{1, 200}}},
        {"down, wholly below and to the left: diagonal", D::Down, rect(0, 50, 300, 400),
         Key{{2, 200 * 200 + 300 * 300}}},
        {"down, above", D::Down, rect(150, 160, 0, 50), std::nullopt},
        {"left, overlapping", D::Left, rect(0, 50, 150, 160), Key{{0, 150}}},
        {"left, above: diagonal", D::Left, rect(0, 50, 0, 50), Key{{2, 200 * 200 + 200 * 200}}},
        {"left, not further left", D::Left, rect(100, 150, 150, 160), std::nullopt},
        {"right, overlapping", D::Right, rect(300, 350, 120, 130), Key{{0, 200}}},
        {"right, below: diagonal", D::Right, rect(300, 350, 300, 350), Key{{2, 250 * 250 + 250 * 250}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The extra parentheses are needed because the preprocessor would otherwise split the
        // macro's arguments at the comma inside the braces.
        EXPECT_EQ((NavigationOrdering{origin, c.direction}.key(c.candidate)), c.key);
    }
}

// Zero gives UNKNOWN, which is a value, while a byte that stands for no key gives an empty result.
// 32 and 126 are accepted and their neighbours 31 and 127 are not; likewise 19 is a key and 20 is
// none.
TEST(ButtonKeyCodeTest, FromByte) {
    EXPECT_EQ(ButtonKeyCode::from_u8(0), ButtonKeyCode::UNKNOWN);
    EXPECT_EQ(ButtonKeyCode::from_u8(32), ButtonKeyCode{32});
    EXPECT_EQ(ButtonKeyCode::from_u8(19), ButtonKeyCode::ESCAPE);
    EXPECT_EQ(ButtonKeyCode::from_u8(126), ButtonKeyCode{126});
    for (int b : {7, 9, 10, 11, 12, 20, 31, 127, 200, 255})
        EXPECT_FALSE(ButtonKeyCode::from_u8(uint8_t(b))) << b;
}

// A line counts as 100 pixels, so amounts in different units can be equal and 300 pixels are 3
// lines. Two NaN amounts are equal too, which a plain comparison of doubles would deny.
TEST(MouseWheelDeltaTest, EqualAcrossUnits) {
    const double nan = std::nan("");
    EXPECT_EQ(MouseWheelDelta::lines(1.0), MouseWheelDelta::pixels(100.0));
    EXPECT_EQ(MouseWheelDelta::lines(nan), MouseWheelDelta::pixels(nan));
    EXPECT_NE(MouseWheelDelta::lines(1.0), MouseWheelDelta::lines(-1.0));
    EXPECT_NE(MouseWheelDelta::lines(1.0), MouseWheelDelta::pixels(1.0));
    EXPECT_EQ(MouseWheelDelta::pixels(300).in_lines(), 3.0);
}

// The input memory with a clock the test moves.
struct ClockedInput {
    std::chrono::system_clock::time_point now{std::chrono::seconds(1'000'000)};
    // The clock captures `this`, so a copied or moved ClockedInput would go on reading the time of
    // the object it came from. Keep it in place, as the test does.
    InputManager input{[this] { return now; }};
    // Presses and releases at one point and returns the click index given to the press. 999 stands
    // for a dropped event or a missing index, so neither can pass for a real count such as 0.
    uint32_t press(double x, double y, MouseButton b = MouseButton::Left) {
        auto e = input.process(PlayerEvent::mouse_down(x, y, b));
        input.process(PlayerEvent::mouse_up(x, y, b));
        return e ? e->click_index.value_or(999) : 999;
    }
};

TEST(InputManagerTest, CountsQuickClicksNearby) {
    using namespace std::chrono_literals;
    ClockedInput c;
    EXPECT_EQ(c.press(10, 10), 0u);
    c.now += 400ms;
    EXPECT_EQ(c.press(11, 10), 1u);  // 0.4 s and 1 pixel apart
    // Each press is measured against the one before it, and a press that comes too late or too far
    // away starts a new count from itself. That is why (13, 11) gives 0 against (11, 11), and the
    // right click on the same spot then gives 1.
    c.now += 500ms;
    EXPECT_EQ(c.press(11, 11), 0u);  // exactly 500 ms is too late
    c.now += 10ms;
    EXPECT_EQ(c.press(13, 11), 0u);  // 2 pixels apart is too far
    c.now += 10ms;
    EXPECT_EQ(c.press(13, 11, MouseButton::Right), 1u);  // any button counts
    c.now -= 200ms;                                      // a clock going back counts the same
    EXPECT_EQ(c.press(13, 11), 2u);
    c.now += 600ms;
    EXPECT_EQ(c.press(13, 11), 0u);
    // A host's own count is taken as it is.
    auto e = c.input.process(PlayerEvent::mouse_down(13, 11, MouseButton::Left, 7));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->click_index, 7u);
    // The host's count becomes the base for the next one: a press 100 ms later on the same spot
    // gives 7 + 1 = 8.
    c.now += 100ms;
    EXPECT_EQ(c.press(13, 11), 8u);
}

TEST(InputManagerTest, KeysButtonsAndToggles) {
    InputManager in;
    EXPECT_EQ(in.last_key(), KeyCode::UNKNOWN);
    EXPECT_FALSE(in.last_char());
    ASSERT_TRUE(in.process(PlayerEvent::key_down(KeyCode::CAPS_LOCK)));
    EXPECT_TRUE(in.is_key_toggled(KeyCode::CAPS_LOCK));
    // A press flips the toggle only if the key was up. The repeat leaves it on, the release does
    // not touch it, and the next press turns it off.
    in.process(PlayerEvent::key_down(KeyCode::CAPS_LOCK));  // a repeat
    EXPECT_TRUE(in.is_key_toggled(KeyCode::CAPS_LOCK));
    in.process(PlayerEvent::key_up(KeyCode::CAPS_LOCK));
    EXPECT_FALSE(in.is_key_down(KeyCode::CAPS_LOCK));
    in.process(PlayerEvent::key_down(KeyCode::CAPS_LOCK));
    EXPECT_FALSE(in.is_key_toggled(KeyCode::CAPS_LOCK));
    // A release of a key never pressed is dropped and changes nothing.
    EXPECT_FALSE(in.process(PlayerEvent::key_up(KeyCode{66}, U'b')));
    // The last key is still Caps Lock, so the dropped release of key 66 did not get as far as the
    // stored key.
    EXPECT_EQ(in.last_key(), KeyCode::CAPS_LOCK);
    // The character comes with the key; 'é' keeps its code point.
    in.process(PlayerEvent::key_down(KeyCode{233}, U'\u00e9'));
    EXPECT_EQ(in.last_char(), U'\u00e9');
    // The two held keys are Caps Lock, pressed a second time above and not released since, and key
    // 233.
    EXPECT_EQ(in.held_key_releases().size(), 2u);
    // Mouse buttons are keys 1, 2 and 4; an unknown button only clears the last key.
    in.process(PlayerEvent::mouse_down(0, 0, MouseButton::Middle));
    in.process(PlayerEvent::mouse_down(0, 0, MouseButton::Left));
    EXPECT_EQ(in.get_mouse_down_buttons().bits, 0x0A);
    EXPECT_TRUE(in.is_key_down(KeyCode::MOUSE_MIDDLE));
    EXPECT_EQ(in.last_key(), KeyCode::MOUSE_LEFT);
    in.process(PlayerEvent::mouse_up(0, 0, MouseButton::Unknown));
    EXPECT_EQ(in.last_key(), KeyCode::UNKNOWN);
    in.process(PlayerEvent::mouse_up(0, 0, MouseButton::Left));
    // Releasing left takes 0x02 out of 0x0A and leaves 0x08, since the middle button is still
    // held.
    EXPECT_EQ(in.get_mouse_down_buttons().bits, 0x08);
    // Mouse buttons are not among the keys a lost focus releases.
    EXPECT_EQ(in.held_key_releases().size(), 2u);
    // Window focus events are the player's, not the input memory's.
    EXPECT_FALSE(in.process(PlayerEvent::of(PlayerEvent::Kind::FocusLost)));
}

TEST(InputScriptTest, ReadsEventsByFrame) {
    // One script covers the defaults and the line forms: CRLF and blank lines are accepted, `down`
    // without a button means left, and a key name brings its own character unless one is given.
    // `text` makes one event per character, so its line gives two. `preedit` and `commit` take the
    // rest of the line, spaces included, and a bare `preedit` gives an empty text.
    auto events = parse_input_script(
        "# a comment\n"
        "1 move 10.5 20\r\n"
        "\n"
        "2 down 3 4\n"
        "2 up 3 4 right\n"
        "3 keydown a\n"
        "3 keydown 65 A\n"
        "3 keyup space\n"
        "4 text h\xC3\xA9\n"
        "5 wheel -1\n"
        "5 wheel 250px\n"
        "6 leave\n"
        "7 focus lost\n"
        "7 control backspace\n"
        "7 control select-all\n"
        "7 preedit-cursor 0 2 \xC3\xA9t\xC3\xA9\n"
        "7 preedit ka na\n"
        "7 preedit\n"
        "7 commit \xE6\x97\xA5 x\n"
        "8 menu 2\n");
    ASSERT_TRUE(events) << events.error();
    const std::vector<ScriptedEvent> expected{
        {1, PlayerEvent::mouse_move(10.5, 20)},
        {2, PlayerEvent::mouse_down(3, 4, MouseButton::Left)},
        {2, PlayerEvent::mouse_up(3, 4, MouseButton::Right)},
        {3, PlayerEvent::key_down(KeyCode{65}, U'a')},
        {3, PlayerEvent::key_down(KeyCode{65}, U'A')},
        {3, PlayerEvent::key_up(KeyCode::SPACE, U' ')},
        {4, PlayerEvent::text(U'h')},
        {4, PlayerEvent::text(U'\u00e9')},
        {5, PlayerEvent::mouse_wheel(MouseWheelDelta::lines(-1))},
        {5, PlayerEvent::mouse_wheel(MouseWheelDelta::pixels(250))},
        {6, PlayerEvent::of(PlayerEvent::Kind::MouseLeave)},
        {7, PlayerEvent::of(PlayerEvent::Kind::FocusLost)},
        {7, PlayerEvent::control(TextControlCode::Backspace)},
        {7, PlayerEvent::control(TextControlCode::SelectAll)},
        {7, PlayerEvent::ime_preedit("\xC3\xA9t\xC3\xA9", std::pair<size_t, size_t>{0, 2})},
        {7, PlayerEvent::ime_preedit("ka na")},
        {7, PlayerEvent::ime_preedit("")},
        {7, PlayerEvent::ime_commit("\xE6\x97\xA5 x")},
    };
    // The one event beyond the expected list is the menu line's. It carries an item index and not
    // a PlayerEvent to compare, so it is checked separately.
    ASSERT_EQ(events->size(), expected.size() + 1);
    EXPECT_EQ(events->back().frame, 8u);
    EXPECT_EQ(events->back().menu_index, 2u);
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*events)[i].frame, expected[i].frame);
        EXPECT_EQ((*events)[i].event, expected[i].event);
    }
}

TEST(InputScriptTest, ReadsWindowSizesAndControllers) {
    auto events = parse_input_script(
        "1 resize 400 320\n"
        "2 controller 3 add pad AXIS_0:-1:1 BUTTON_4:0:1\n"
        "2 controller 3 set 1 0.5\n"
        "3 controller 3 remove\n");
    ASSERT_TRUE(events) << events.error();
    ASSERT_EQ(events->size(), 4u);
    EXPECT_EQ((*events)[0].resize, (std::pair<uint32_t, uint32_t>{400, 320}));
    // The script gives no device id and no starting values: the id is "controller" followed by the
    // index, and each control starts at its minimum, here -1 for the axis and 0 for the button.
    GameInputDeviceInfo pad{
        "controller3", "pad", {{"AXIS_0", -1.0, 1.0, -1.0}, {"BUTTON_4", 0.0, 1.0, 0.0}}, 3};
    EXPECT_EQ((*events)[1].event.kind, PlayerEvent::Kind::GameInputDeviceAdded);
    ASSERT_TRUE((*events)[1].event.device);
    EXPECT_EQ(*(*events)[1].event.device, pad);
    // `set` names the control by its position in the `add` line, counted from 0, so control 1 is
    // BUTTON_4.
    EXPECT_EQ((*events)[2].event, PlayerEvent::game_input_control_changed(3, 1, 0.5));
    EXPECT_EQ((*events)[3].frame, 3u);
    EXPECT_EQ((*events)[3].event, PlayerEvent::game_input_device_removed(3));
    const std::string controller_usage =
        "line 1: controller takes INDEX add NAME [ID:MIN:MAX]..., INDEX remove or INDEX set CONTROL VALUE";
    // A size of 0 and a fraction are refused, as are negative device and control indices and a
    // range whose minimum is above its maximum (1:-1). Every bad controller line gets the same
    // usage text, whichever part was wrong.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"1 resize 0 10\n", "line 1: resize takes a width and a height in pixels (1 to 65535)"},
        {"1 resize 10\n", "line 1: resize takes a width and a height in pixels (1 to 65535)"},
        {"1 resize 10.5 10\n", "line 1: resize takes a width and a height in pixels (1 to 65535)"},
        {"1 controller 0\n", controller_usage},
        {"1 controller -1 remove\n", controller_usage},
        {"1 controller 0 add\n", controller_usage},
        {"1 controller 0 add pad AXIS\n", controller_usage},
        {"1 controller 0 add pad AXIS:1:-1\n", controller_usage},
        {"1 controller 0 set 1\n", controller_usage},
        {"1 controller 0 set -1 0\n", controller_usage},
        {"1 controller 0 wiggle\n", controller_usage},
    };
    for (const auto& [text, error] : cases) {
        auto r = parse_input_script(text);
        // The assertion leaves the test when a line is accepted, so error() is not read from a
        // result that holds events.
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error(), error) << text;
    }
}

TEST(InputScriptTest, NamesTheBadLine) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"1 move 1\n", "line 1: move takes X Y"},
        {"\n1 down 1 2 side\n", "line 2: unknown button (left, right or middle)"},
        {"x move 1 2\n", "line 1: bad frame number"},
        {"-1 leave\n", "line 1: bad frame number"},
        {"1.5 leave\n", "line 1: bad frame number"},
        {"1 keydown nosuchkey\n", "line 1: unknown key name"},
        {"1 keydown a ab\n", "line 1: CHAR is one character"},
        {"1 wheel lots\n", "line 1: bad wheel amount"},
        {"1 move nan 2\n", "line 1: move takes X Y"},
        {"1 text \xFF\n", "line 1: text takes a UTF-8 string"},
        {"1 focus maybe\n", "line 1: focus takes gained or lost"},
        {"1\n", "line 1: expected a frame and an event"},
        {"1 jump\n", "line 1: unknown event \"jump\""},
        {"1 menu -1\n", "line 1: menu takes an item index"},
        {"1 control Backspace\n", "line 1: control takes a command name"},
        {"1 commit\n", "line 1: commit takes a UTF-8 string"},
        {"1 preedit \xC3\n", "line 1: preedit takes a UTF-8 string"},
        {"1 preedit-cursor 3 1 ab\n", "line 1: preedit-cursor takes FROM TO [TEXT]"},
        {"1 preedit-cursor 1\n", "line 1: preedit-cursor takes FROM TO [TEXT]"},
        {"1 preedit-cursor 0.5 1 ab\n", "line 1: preedit-cursor takes FROM TO [TEXT]"},
    };
    for (const auto& [text, error] : cases) {
        auto r = parse_input_script(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error(), error) << text;
    }
}

TEST(InputManagerTest, ControllerButtonsBecomeMappedKeys) {
    EXPECT_EQ(gamepad_button_name(GamepadButton::LeftTrigger2), "left-trigger2");
    EXPECT_EQ(gamepad_button_from_name("d-pad-right"), GamepadButton::DPadRight);
    // Names are read in their hyphenated form only; the enumerator's own spelling is not accepted.
    EXPECT_FALSE(gamepad_button_from_name("DPadRight"));
    InputManager in;
    // Without a mapping a button gives nothing.
    EXPECT_FALSE(in.process(PlayerEvent::gamepad(GamepadButton::South, true)));
    in.set_gamepad_button_mapping(
        {{GamepadButton::South, KeyCode::SPACE}, {GamepadButton::DPadLeft, KeyCode::LEFT}});
    // A typed key comes first so that there is a last character for the controller press to clear,
    // and one held key to tell apart from the controller's.
    in.process(PlayerEvent::key_down(KeyCode{65}, U'a'));
    auto down = in.process(PlayerEvent::gamepad(GamepadButton::South, true));
    ASSERT_TRUE(down);
    // The controller button is passed on as an ordinary key press without a character, so whatever
    // handles the result needs no knowledge of controllers.
    EXPECT_EQ(*down, PlayerEvent::key_down(KeyCode::SPACE));
    EXPECT_TRUE(in.is_key_down(KeyCode::SPACE));
    EXPECT_TRUE(in.is_key_toggled(KeyCode::SPACE));
    EXPECT_FALSE(in.last_char());                  // no character, whatever came before
    EXPECT_EQ(in.held_key_releases().size(), 1u);  // only 'a': controller keys are not replayed
    auto up = in.process(PlayerEvent::gamepad(GamepadButton::South, false));
    ASSERT_TRUE(up);
    EXPECT_EQ(*up, PlayerEvent::key_up(KeyCode::SPACE));
    EXPECT_FALSE(in.is_key_down(KeyCode::SPACE));
    // Having a mapping does not let other buttons through: North is not in the table, so its press
    // is dropped just as South's was before the mapping was set.
    EXPECT_FALSE(in.process(PlayerEvent::gamepad(GamepadButton::North, true)));
}

}  // namespace
}  // namespace vindle
