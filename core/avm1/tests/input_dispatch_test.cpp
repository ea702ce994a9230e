// Host input reaching AVM1 movies through `Player::handle_event`: clip events to
// every clip, the `Key` and `Mouse` listeners, `Key`'s state queries, the wheel,
// and the release of held keys when the window loses focus. The movies are
// compiled by tests/tools/js2avm1 and assembled by tests/tools/avm1asm.
#include <memory>

#include "core/avm1/player_engine.hpp"
#include "core/avm1/tests/tree_test_util.hpp"
#include "core/drag.hpp"
#include "core/input.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle::avm1::testing {
namespace {

// The player owns this backend, while the test keeps its own pointer to the same vector and reads
// the traces from there.
struct InputDispatchSharedLog final : LogBackend {
    explicit InputDispatchSharedLog(std::shared_ptr<std::vector<std::string>> out) : out_(std::move(out)) {}
    // The view is copied into a string of its own, so the entry does not depend on the caller's
    // buffer.
    void avm_trace(std::string_view text) override { out_->emplace_back(text); }
    std::shared_ptr<std::vector<std::string>> out_;
};

// A movie whose first frame runs `script` (compiled from the JavaScript subset)
// and places clip "c" with a trace for each clip event of `events`.
std::string movie_source(const std::string& script, uint8_t version = 6) {
    // The tool returns assembler text rather than bytecode, so the clips can be appended to it as
    // more source lines before the whole is assembled.
    auto asm_bytes = run_source_tool("js2avm1", script, " --asm --swf " + std::to_string(version));
    std::string source(asm_bytes.begin(), asm_bytes.end());
    source += "\n.sprite 1 1 {\n.frame\n}\n";
    const char* events[] = {"keydown", "keyup", "mousedown", "mouseup", "mousemove"};
    int depth = 1;
    for (const char* e : events) {
        // Each event gets its own clip at its own depth. For "keydown" this makes clip "ckeydown"
        // at depth 1 with a handler that traces "clip keydown", and "mousemove" ends up at depth
        // 5. A trace therefore names the one event that caused it.
        source += ".place 1 " + std::to_string(depth++) + " \"c" + e + "\" " + e + " {\npush \"clip " + e +
                  "\"\ntrace\n}\n";
    }
    // These actions still belong to the first frame, after the script. Their "stop" trace is made
    // while the player is being set up and is cleared there, so it is in no expected string.
    source += "push \"stop\"\ntrace\nstop\n.frame\n";
    return source;
}

class InputPlayer {
public:
    explicit InputPlayer(const std::string& source) : InputPlayer(assemble(source, false)) {}
    // Writes the movie into a directory of its own, loads it through a navigator rooted there, and
    // runs one frame so that the clips are placed and the script has set its handlers. When it
    // returns the player is ready for send().
    explicit InputPlayer(const std::vector<uint8_t>& bytes) {
        // The process id keeps parallel test processes apart, and the counter keeps apart the
        // players made within one process.
        dir_ = std::filesystem::temp_directory_path() /
               ("vindle-avm1-input-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(dir_);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the player asks for it.
        std::ofstream(dir_ / "movie.swf", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        player_ = PlayerBuilder()
                      .with_navigator(std::make_unique<NullNavigatorBackend>(dir_, NullSpawner(executor_)))
                      .with_log(std::make_unique<InputDispatchSharedLog>(traces_))
                      .with_hooks(frame_hooks_with_avm1())
                      .build();
        player_->lock()->fetch_root_movie("movie.swf", {}, nullptr);
        // The load is carried out by tasks on this executor. It has to be finished before
        // run_frame, or the frame would run without the movie.
        executor_->run_until_idle();
        player_->lock()->set_viewport_dimensions(550, 400, 1.0);
        player_->lock()->run_frame();
        // This drops what the first frame traced, such as the script's own output.
        traces_->clear();
    }
    // The player goes first, then the executor its navigator was given, and last the directory the
    // movie was read from. The error_code form of remove_all reports a failure without throwing,
    // which matters in a destructor.
    ~InputPlayer() {
        player_.reset();
        executor_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    // Hands an event to the player; the traces it caused, joined by "|".
    std::string send(const PlayerEvent& e, bool* handled = nullptr) {
        // The vector is emptied rather than replaced, because the log backend holds the same one.
        // Each result thus covers a single event.
        traces_->clear();
        // The lock is a temporary and is given up at the end of this statement. A test that still
        // holds the player's lock should let go of it before calling send().
        bool h = player_->lock()->handle_event(e);
        if (handled != nullptr) *handled = h;
        std::string out;
        // An event that caused no trace gives an empty string, which is how the tests express that
        // nothing reacted.
        for (const auto& t : *traces_) out += (out.empty() ? "" : "|") + t;
        return out;
    }
    SharedPlayerRef& player() { return player_; }

private:
    // A static local shared by all InputPlayer objects of the process, so no two of them get the
    // same number.
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::filesystem::path dir_;
    std::shared_ptr<LocalExecutor> executor_ = std::make_shared<LocalExecutor>();
    std::shared_ptr<std::vector<std::string>> traces_ = std::make_shared<std::vector<std::string>>();
    SharedPlayerRef player_;
};

// k is added twice on purpose of the expected strings, which hold one Key line per event: the
// second add must not lead to a second call. The handlers also trace Key's state, so the tests see
// what a script can read during the broadcast. Key.isDown(1) asks for the left mouse button.
const char* LISTENERS = R"(
var k = {};
k.onKeyDown = function() {
  trace("Key.onKeyDown " + Key.getCode() + " " + Key.getAscii() + " " + Key.isDown(Key.getCode()) + " " +
        Key.isToggled(Key.getCode()));
};
k.onKeyUp = function() { trace("Key.onKeyUp " + Key.getCode() + " " + Key.isDown(Key.getCode())); };
Key.addListener(k);
Key.addListener(k);
var m = {};
m.onMouseDown = function() { trace("Mouse.onMouseDown " + Key.isDown(1)); };
m.onMouseUp = function() { trace("Mouse.onMouseUp"); };
m.onMouseMove = function() { trace("Mouse.onMouseMove"); };
m.onMouseWheel = function(d) { trace("Mouse.onMouseWheel " + d); };
Mouse.addListener(m);
)";

// The steps share one player, so each builds on the state left by those before it and their order
// matters. Key 65 is toggled on by its first press, stays on through the repeat and the release,
// and is toggled off by the next press. That press is still held when the window loses focus,
// which is why a release is sent then.
TEST(InputDispatch, KeysMouseAndWheelReachClipsAndListenersInOrder) {
    InputPlayer p(movie_source(LISTENERS));
    struct Step {
        const char* name;
        PlayerEvent event;
        const char* traces;
    };
    // 300 pixels arrive as 3, so a wheel line counts as 100 pixels. The -0.0 case guards the text
    // a script sees, which must read 0.
    const Step steps[] = {
        {"key down: clips first, then the listeners with the queued actions",
         PlayerEvent::key_down(KeyCode{65}, U'a'), "clip keydown|Key.onKeyDown 65 97 true true"},
        {"a repeat does not toggle again", PlayerEvent::key_down(KeyCode{65}, U'a'),
         "clip keydown|Key.onKeyDown 65 97 true true"},
        {"key up", PlayerEvent::key_up(KeyCode{65}, U'a'), "clip keyup|Key.onKeyUp 65 false"},
        {"a release never pressed is dropped", PlayerEvent::key_up(KeyCode{66}, U'b'), ""},
        {"typed text is no key event", PlayerEvent::text(U'a'), ""},
        {"pressing again toggles back", PlayerEvent::key_down(KeyCode{65}, U'a'),
         "clip keydown|Key.onKeyDown 65 97 true false"},
        {"move", PlayerEvent::mouse_move(30, 30), "clip mousemove|Mouse.onMouseMove"},
        {"left press", PlayerEvent::mouse_down(30, 30, MouseButton::Left),
         "clip mousedown|Mouse.onMouseDown true"},
        {"left release", PlayerEvent::mouse_up(30, 30, MouseButton::Left), "clip mouseup|Mouse.onMouseUp"},
        {"right press: no clip handler of its own, no broadcast",
         PlayerEvent::mouse_down(30, 30, MouseButton::Right), ""},
        {"right release", PlayerEvent::mouse_up(30, 30, MouseButton::Right), ""},
        {"wheel in pixels is given in lines", PlayerEvent::mouse_wheel(MouseWheelDelta::pixels(300)),
         "Mouse.onMouseWheel 3"},
        {"wheel in lines", PlayerEvent::mouse_wheel(MouseWheelDelta::lines(-1)), "Mouse.onMouseWheel -1"},
        {"negative zero is zero", PlayerEvent::mouse_wheel(MouseWheelDelta::lines(-0.0)),
         "Mouse.onMouseWheel 0"},
        {"window focus lost releases the held key", PlayerEvent::of(PlayerEvent::Kind::FocusLost),
         "clip keyup|Key.onKeyUp 65 false"},
        {"its real release later is ignored", PlayerEvent::key_up(KeyCode{65}, U'a'), ""},
        {"focus lost with nothing held", PlayerEvent::of(PlayerEvent::Kind::FocusLost), ""},
        {"focus gained changes nothing", PlayerEvent::of(PlayerEvent::Kind::FocusGained), ""},
    };
    for (const Step& s : steps) {
        // Adds the step's name to a failure message, which would otherwise show only the two
        // strings.
        SCOPED_TRACE(s.name);
        EXPECT_EQ(p.send(s.event), s.traces);
    }
    // Taken after the last send(), since send() locks the player itself.
    auto lock = p.player()->lock();
    EXPECT_FALSE(lock->input().is_key_down(KeyCode{65}));
    // The release caused by the focus loss clears the down state but leaves the last key as it
    // was, so Key.getCode() can still report 65 in the onKeyUp handler.
    EXPECT_EQ(lock->input().last_key(), KeyCode{65});
}

TEST(InputDispatch, RemovedListenersHearNothing) {
    // j is registered before k and removes k while the first broadcast is running. The trace of
    // removeListener with an unknown object belongs to the first frame and is not seen by send().
    InputPlayer p(movie_source(R"(
var k = {};
k.onKeyDown = function() { trace("k"); };
var j = {};
j.onKeyDown = function() { trace("j"); Key.removeListener(k); };
Key.addListener(j);
Key.addListener(k);
trace(Key.removeListener({}));
)"));
    // The broadcast walks the list as it was when it started.
    EXPECT_EQ(p.send(PlayerEvent::key_down(KeyCode{32}, U' ')), "clip keydown|j|k");
    // The second broadcast starts from the shortened list, so only j is left. Its repeated removal
    // of k finds nothing to remove.
    EXPECT_EQ(p.send(PlayerEvent::key_down(KeyCode{32}, U' ')), "clip keydown|j");
}

// The script has already registered its listeners when the root clip is taken off the stage. The
// silence afterwards therefore comes from the absent root, not from an empty listener list, and it
// holds for keys and mouse alike.
TEST(InputDispatch, WithoutALevelZeroClipNoListenerIsCalled) {
    InputPlayer p(movie_source(LISTENERS));
    p.player()->lock()->mutate_with_update_context([](UpdateContext& c) {
        DisplayObject root = c.stage->root_clip();
        remove_child(c.gc(), c.stage->handle(), root);
    });
    EXPECT_EQ(p.send(PlayerEvent::key_down(KeyCode{65}, U'a')), "");
    EXPECT_EQ(p.send(PlayerEvent::mouse_down(5, 5, MouseButton::Left)), "");
}

// Two button-mode clips side by side: "a" covers 10..30 stage pixels, "b"
// 50..70 (both 10..30 down); `extra` runs after their handlers are set.
std::vector<uint8_t> two_clips_movie(const std::string& extra) {
    using namespace vindle::tests;
    // The handlers make the clips act as buttons, and each one traces the clip's name before the
    // event, so the order between the two clips shows in the result. Handlers set in extra are
    // added to these.
    const std::string js = R"(
function hook(c, n) {
  c.onRollOver = function() { trace(n + " rollOver"); };
  c.onRollOut = function() { trace(n + " rollOut"); };
  c.onPress = function() { trace(n + " press"); };
  c.onRelease = function() { trace(n + " release"); };
  c.onReleaseOutside = function() { trace(n + " releaseOutside"); };
  c.onDragOut = function() { trace(n + " dragOut"); };
  c.onDragOver = function() { trace(n + " dragOver"); };
}
hook(a, "a");
hook(b, "b");
)" + extra;
    Bytes actions = run_source_tool("js2avm1", js, " --raw --swf 6");
    // An action list in a DoAction tag ends with a zero byte, so one is added when the tool's
    // output does not already end with it.
    if (actions.empty() || actions.back() != 0) actions.push_back(0);
    // Sizes and positions are in twips, 20 to a pixel. The 400 wide shape is 20 pixels, so a at
    // 200 covers 10 to 30 and b at 1000 covers 50 to 70. Both clips are instances of the same
    // sprite and are placed before the action tag, so the script can find them by name.
    return swf_file(
        6, concat({define_shape(1, 400, 400),
                   define_sprite(2, 1, concat({Place2(1).id(1).bytes(), show_frame(), end_tag()})),
                   Place2(1).id(2).name("a").translate(200, 200).bytes(),
                   Place2(2).id(2).name("b").translate(1000, 200).bytes(), tag(tag_codes::DO_ACTION, actions),
                   show_frame(), end_tag()}));
}

// One event and the traces it must cause, joined by "|"; an empty string means that nothing may be
// traced.
struct PointerStep {
    const char* name;
    PlayerEvent event;
    const char* traces;
};

// Sends all steps to the same player, so hover, pressed button and focus carry over from one step
// to the next.
void run_steps(InputPlayer& p, std::span<const PointerStep> steps) {
    for (const PointerStep& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(p.send(s.event), s.traces);
    }
}

// While the button is held, the clip that was pressed keeps the pointer to itself: moving onto b
// gives a dragOut for a and nothing for b. The hover catches up at the release, so b's rollOver
// follows a's releaseOutside. A press on the empty stage holds hover back in the same way, and b
// hears only rollOver when the button comes up over it.
TEST(MouseState, HoverPressDragAndReleaseOutside) {
    InputPlayer p(two_clips_movie(""));
    using MB = MouseButton;
    const PointerStep steps[] = {
        {"over a", PlayerEvent::mouse_move(20, 20), "a rollOver"},
        {"still over a", PlayerEvent::mouse_move(21, 20), ""},
        {"press a", PlayerEvent::mouse_down(21, 20, MB::Left), "a press"},
        {"drag off a", PlayerEvent::mouse_move(5, 5), "a dragOut"},
        {"drag back", PlayerEvent::mouse_move(20, 20), "a dragOver"},
        {"drag onto b: only a hears it", PlayerEvent::mouse_move(60, 20), "a dragOut"},
        {"release over b", PlayerEvent::mouse_up(60, 20, MB::Left), "a releaseOutside|b rollOver"},
        {"off b", PlayerEvent::mouse_move(100, 100), "b rollOut"},
        {"press on the empty stage", PlayerEvent::mouse_down(100, 100, MB::Left), ""},
        {"move onto b while down: no roll over", PlayerEvent::mouse_move(60, 20), ""},
        {"release on b: b was not pressed", PlayerEvent::mouse_up(60, 20, MB::Left), "b rollOver"},
        {"right press is no press", PlayerEvent::mouse_down(60, 20, MB::Right), ""},
        {"right release", PlayerEvent::mouse_up(60, 20, MB::Right), ""},
        {"press b", PlayerEvent::mouse_down(60, 20, MB::Left), "b press"},
        {"release b", PlayerEvent::mouse_up(60, 20, MB::Left), "b release"},
        {"the pointer leaves the movie", PlayerEvent::of(PlayerEvent::Kind::MouseLeave), "b rollOut"},
    };
    run_steps(p, steps);
}

// With trackAsMenu the press moves along with the pointer: b hears dragOver while the button is
// down and then gets the release, where an ordinary clip would have left a with releaseOutside.
// The value 1 given to b shows that a number that converts to true works as well as true.
TEST(MouseState, TrackAsMenuPassesThePressOn) {
    InputPlayer p(two_clips_movie("a.trackAsMenu = true; b.trackAsMenu = 1;"));
    using MB = MouseButton;
    const PointerStep steps[] = {
        {"over a", PlayerEvent::mouse_move(20, 20), "a rollOver"},
        {"press a", PlayerEvent::mouse_down(20, 20, MB::Left), "a press"},
        {"slide onto b", PlayerEvent::mouse_move(60, 20), "a dragOut|b dragOver"},
        {"release on b: b is released, a hears nothing", PlayerEvent::mouse_up(60, 20, MB::Left),
         "b release"},
        {"press b", PlayerEvent::mouse_down(60, 20, MB::Left), "b press"},
        {"slide off to the stage", PlayerEvent::mouse_move(100, 100), "b dragOut"},
        {"release on the stage: no release outside for a menu", PlayerEvent::mouse_up(100, 100, MB::Left),
         ""},
    };
    run_steps(p, steps);
}

TEST(MouseState, TheCursorFollowsTheHover) {
    InputPlayer p(two_clips_movie(""));
    {
        // The inner block gives the lock back before send() takes it.
        auto lock = p.player()->lock();
        EXPECT_EQ(lock->shown_cursor(), MouseCursor::Arrow);
    }
    p.send(PlayerEvent::mouse_move(20, 20));
    EXPECT_EQ(p.player()->lock()->shown_cursor(), MouseCursor::Hand);
    p.send(PlayerEvent::mouse_move(100, 100));
    EXPECT_EQ(p.player()->lock()->shown_cursor(), MouseCursor::Arrow);
}

// A dragged clip reports what lies under the mouse as its drop target, never
// itself; the drag keeps the grab point under the mouse.
TEST(MouseState, DraggedClipFindsItsDropTarget) {
    // The listener traces a's state at the start of each move, before the drag is updated, so each
    // line shows the result of the move before it.
    InputPlayer p(two_clips_movie(R"(
var m = {};
m.onMouseMove = function() { trace(a._droptarget + " " + a._x); };
Mouse.addListener(m);
)"));
    p.send(PlayerEvent::mouse_move(20, 20));
    p.player()->lock()->mutate_with_update_context([](UpdateContext& c) {
        // Depth 1 holds clip a. The offset of 400 twips is 20 pixels, which is where the pointer
        // stands when the drag begins. The next move, to x = 60, is 40 pixels further and takes a
        // from 10 to 50.
        auto root = c.stage->root_clip().as<display_object::MovieClip>();
        DragObject drag;
        drag.display_object = root->raw_container()->child_by_depth(1);
        drag.offset = render::TwipsPoint{swf::Twips(400), swf::Twips(400)};
        start_drag(c, drag);
    });
    // The listener runs before the drag follows the mouse; the hover follows
    // what is on top under the mouse (b above the dragged a, then a alone).
    EXPECT_EQ(p.send(PlayerEvent::mouse_move(60, 20)), " 10|a rollOut|b rollOver");
    EXPECT_EQ(p.send(PlayerEvent::mouse_move(61, 20)), "/b 50");
    // The traced 51 still belongs to the move to 61. This move carries a away from b, so the next
    // line reports no drop target and x = 200 - 10 = 190.
    EXPECT_EQ(p.send(PlayerEvent::mouse_move(200, 200)), "/b 51|b rollOut|a rollOver");
    EXPECT_EQ(p.send(PlayerEvent::mouse_move(201, 200)), " 190");
}

// Tab and Shift+Tab move focus through the button-mode clips in reading order:
// the hover follows (roll over and out), the clips hear onSetFocus and
// onKillFocus and the Selection listeners onSetFocus; with the rectangle shown
// Enter presses the focused clip and the arrows move to a neighbour; a click
// hides the rectangle, and Enter then does nothing.
TEST(FocusTracker, TabEnterArrowsAndTheRectangle) {
    // onSetFocus is given the clip that had the focus before, onKillFocus the one that gets it,
    // and the Selection listener both. At the first Tab there is no earlier clip and the value
    // prints as an empty string, which explains the two spaces in "Selection  _level0.a".
    InputPlayer p(two_clips_movie(R"(
function focusable(c, n) {
  c.onSetFocus = function(o) { trace(n + " setFocus " + o); };
  c.onKillFocus = function(o) { trace(n + " killFocus " + o); };
}
focusable(a, "a");
focusable(b, "b");
var s = {};
s.onSetFocus = function(o, n) { trace("Selection " + o + " " + n); };
Selection.addListener(s);
)"));
    // Shift is pressed and released as a key of its own; the Tab event does not carry it, so the
    // direction depends on the held key. Enter gives press and release together on key down. Both
    // clips lie at the same height, so the left arrow finds a from b while the up arrow finds
    // nothing.
    const PointerStep steps[] = {
        {"tab to a", PlayerEvent::key_down(KeyCode::TAB, U'\t'),
         "a rollOver|a setFocus |Selection  _level0.a"},
        {"tab to b", PlayerEvent::key_down(KeyCode::TAB, U'\t'),
         "a rollOut|b rollOver|a killFocus _level0.b|b setFocus _level0.a|Selection _level0.a _level0.b"},
        {"tab wraps to a", PlayerEvent::key_down(KeyCode::TAB, U'\t'),
         "b rollOut|a rollOver|b killFocus _level0.a|a setFocus _level0.b|Selection _level0.b _level0.a"},
        {"shift down", PlayerEvent::key_down(KeyCode::SHIFT), ""},
        {"shift+tab goes back to b", PlayerEvent::key_down(KeyCode::TAB, U'\t'),
         "a rollOut|b rollOver|a killFocus _level0.b|b setFocus _level0.a|Selection _level0.a _level0.b"},
        {"shift up", PlayerEvent::key_up(KeyCode::SHIFT), ""},
        {"enter presses b", PlayerEvent::key_down(KeyCode::RETURN, U'\r'), "b press|b release"},
        {"left arrow to a", PlayerEvent::key_down(KeyCode::LEFT),
         "b rollOut|a rollOver|b killFocus _level0.a|a setFocus _level0.b|Selection _level0.b _level0.a"},
        {"up arrow: nothing above", PlayerEvent::key_down(KeyCode::UP), ""},
        // The press moves the pointer with the button already down: an AVM1
        // object does not roll out then.
        {"a click hides the rectangle", PlayerEvent::mouse_down(300, 300, MouseButton::Left), ""},
        {"release", PlayerEvent::mouse_up(300, 300, MouseButton::Left), ""},
        {"enter does nothing now", PlayerEvent::key_down(KeyCode::RETURN, U'\r'), ""},
    };
    {
        // Before the first Tab there is no focus to show. The lock is confined to this block
        // because the steps take it again.
        auto lock = p.player()->lock();
        EXPECT_EQ(lock->focus_tracker().highlight(), FocusHighlight::NoFocus);
    }
    run_steps(p, steps);
    auto lock = p.player()->lock();
    // The click leaves the highlight hidden, a state of its own that differs from the NoFocus seen
    // at the start.
    EXPECT_EQ(lock->focus_tracker().highlight(), FocusHighlight::Hidden);
}

// The built-in context menu of a three-frame movie: its items on frame 1 and
// frame 2, and what choosing them does; an index beyond the menu is ignored.
TEST(ContextMenu, BuiltInItemsAndTheirEffects) {
    InputPlayer p(
        ".swf 6\npush \"f1\"\ntrace\n.frame\npush \"f2\"\ntrace\n.frame\npush \"f3\"\ntrace\n.frame\n");
    // Held for the whole test, so everything below goes through this lock and send() is not used.
    auto lock = p.player()->lock();
    // Returns the root clip's frame number and whether it is playing, read afresh at each call.
    auto root_frame = [&] {
        return lock->mutate_with_update_context([](UpdateContext& c) {
            auto clip = c.stage->root_clip().as<display_object::MovieClip>();
            return std::pair<int, bool>{clip->current_frame(), clip->playing()};
        });
    };
    EXPECT_FALSE(lock->context_menu());
    const auto& first = lock->prepare_context_menu();
    // On frame 1 there is nothing to go back to, so Rewind and Back are disabled while Forward is
    // enabled. Play is checked because the movie is playing. High is the current quality, so it is
    // checked and cannot be chosen again. The flag between those two is set on Play, Rewind and
    // Quality: Low, where a new group of items begins.
    const std::vector<ContextMenuItem> expected_first{
        {"Play", true, true, true},
        {"Rewind", false, true, false},
        {"Forward", true, false, false},
        {"Back", false, false, false},
        {"Quality: Low", true, true, false},
        {"Quality: Medium", true, false, false},
        {"Quality: High", false, false, true},
    };
    EXPECT_EQ(first.items, expected_first);
    // Moves the playing movie to frame 2, which enables Rewind.
    lock->run_frame();
    ContextMenuBuiltInItems only_rewind{};
    // With the other groups switched off, Rewind is the only item left and takes index 0. Indexes
    // count within the menu prepared last, not within a fixed list.
    only_rewind.play = only_rewind.forward_and_back = only_rewind.quality = false;
    const auto& second = lock->prepare_context_menu(only_rewind);
    ASSERT_EQ(second.items.size(), 1u);
    EXPECT_EQ(second.items[0], (ContextMenuItem{"Rewind", true, true, false}));
    lock->run_context_menu_callback(0);  // rewind: frame 1, stopped
    EXPECT_EQ(root_frame(), (std::pair<int, bool>{1, false}));
    lock->run_context_menu_callback(1);  // beyond the menu: ignored
    EXPECT_EQ(root_frame(), (std::pair<int, bool>{1, false}));

    // Prepares the full menu again, on frame 1 and stopped. The next four choices all use this one
    // menu: 2 is Forward, 3 is Back, 0 is Play and 4 is Quality: Low.
    lock->prepare_context_menu();
    lock->run_context_menu_callback(2);  // forward
    EXPECT_EQ(root_frame().first, 2);
    // Back was disabled when this menu was prepared on frame 1. Choosing it by index still works,
    // now that the movie is on frame 2.
    lock->run_context_menu_callback(3);  // back
    EXPECT_EQ(root_frame().first, 1);
    lock->run_context_menu_callback(0);  // play
    EXPECT_TRUE(root_frame().second);
    lock->run_context_menu_callback(4);  // low quality
    EXPECT_EQ(lock->quality(), render::StageQuality::Low);
    // The check marks are worked out when a menu is prepared, so a new one is needed to see the
    // changed quality.
    EXPECT_TRUE(lock->prepare_context_menu().items[4].checked);
    // This drops the prepared menu as a whole, so context_menu() is empty again, as it was before
    // the first prepare.
    lock->clear_custom_menu_items();
    EXPECT_FALSE(lock->context_menu());
    lock->run_context_menu_callback(0);  // no menu: nothing
    // The movie was playing before the call and has to be playing still, so index 0 did not act as
    // Play or Rewind.
    EXPECT_TRUE(root_frame().second);
}

}  // namespace
}  // namespace vindle::avm1::testing
