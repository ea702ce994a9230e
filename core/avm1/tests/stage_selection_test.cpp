// The `Stage`, `Key`, `Mouse`, `Selection` and `TextSnapshot` objects as movies
// see them: scripts compiled by tests/tools/js2avm1 run in a player with a UI
// backend that records what it is asked; steps that follow host input run from a
// `Key` listener (the key code picks the step).
#include <memory>

#include "core/avm1/globals/globals.hpp"
#include "core/avm1/player_engine.hpp"
#include "core/avm1/tests/input_player_util.hpp"
#include "core/backend/ui.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/focus_tracker.hpp"
#include "core/input.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle::avm1::testing {
namespace {

// Runs `steps[Key.getCode() - 65]` on each key press.
const char* const DISPATCH = R"(
var stepper = {};
stepper.onKeyDown = function() { var f = steps[Key.getCode() - 65]; if (f) { f(); } };
Key.addListener(stepper);
)";

// Shared by the field's definition and its placement, which must agree. The movie's other
// characters take ids 1 (the shape) and 2 (the clip).
constexpr uint16_t FIELD_ID = 3;

// Clip "a" (a 20-pixel square at 10,10), the text field "field" and the script.
std::vector<uint8_t> movie(const std::string& js, uint8_t version) {
    using namespace vindle::tests;
    // The order of the three pieces matters: the array must exist before the script fills its
    // entries, and the key listener is added last, after any listeners the script registers
    // itself. Top-level code runs as the movie starts, so its traces are there before the first
    // key press.
    Bytes actions = run_source_tool("js2avm1", "var steps = [];\n" + js + DISPATCH,
                                    " --raw --swf " + std::to_string(version));
    // A DoAction record has to end with a zero byte. The empty() test comes first because back()
    // must not be called on an empty vector; an empty compile result becomes a lone end byte.
    if (actions.empty() || actions.back() != 0) actions.push_back(0);
    // Lengths are in twips, 20 to the pixel: the 400-twip shape is 20 pixels wide, 200 is 10
    // pixels, and the field sits at y = 100 pixels. Both objects are placed ahead of the actions
    // in the same frame, so the script can already name them when it runs.
    return swf_file(
        version,
        concat({define_shape(1, 400, 400),
                define_sprite(2, 1, concat({Place2(1).id(1).bytes(), show_frame(), end_tag()})),
                Place2(1).id(2).name("a").translate(200, 200).bytes(), ten_character_field_tag(FIELD_ID),
                Place2(2).id(FIELD_ID).name("field").translate(0, 2000).bytes(),
                tag(tag_codes::DO_ACTION, actions), show_frame(), end_tag()}));
}

// A MoviePlayer over the small movie above, so that each test only supplies its script, the SWF
// version and, where needed, player settings.
class StagePlayer : public MoviePlayer {
public:
    // The version goes both to the script compiler and into the SWF header, so name case and
    // conversion rules follow it. With refuse_fullscreen the UI backend still records a full
    // screen request but turns it down.
    StagePlayer(const std::string& js, uint8_t version,
                const std::function<void(PlayerBuilder&)>& configure = {}, bool refuse_fullscreen = false)
        : MoviePlayer(movie(js, version), configure, refuse_fullscreen) {}
};

// Alignment is read letter by letter, ignoring case, unknown letters and repeats, and is given
// back in the order L, T, R, B. So "center" yields its t and r as "TR", and "xéLlB" yields "LB".
// An unknown scale mode falls back to showAll rather than keeping the previous noScale, and a
// write to the width is ignored.
TEST(StageObject, AlignScaleModeSizeAndMenu) {
    StagePlayer p(R"(
Stage.align = "tl"; trace(Stage.align);
Stage.align = "BR"; trace(Stage.align);
Stage.align = "center"; trace(Stage.align);
Stage.align = "xéLlB"; trace(Stage.align);
Stage.align = ""; trace("[" + Stage.align + "]");
Stage.scaleMode = "NOSCALE"; trace(Stage.scaleMode);
Stage.scaleMode = "bogus"; trace(Stage.scaleMode);
Stage.scaleMode = "exactfit"; trace(Stage.scaleMode);
Stage.scaleMode = "noBorder"; trace(Stage.scaleMode);
trace(Stage.width + " " + Stage.height);
Stage.width = 5; trace(Stage.width);
trace(Stage.showMenu); Stage.showMenu = 0; trace(Stage.showMenu); Stage.showMenu = "x"; trace(Stage.showMenu);
trace(Stage.displayState);
)",
                  8);
    EXPECT_EQ(p.take(),
              "LT|RB|TR|LB|[]|noScale|showAll|exactFit|noBorder|550 400|550|true|false|true|normal");
    auto lock = p.player()->lock();
    // Looks at the stage itself, since the traces only show what the script properties read back.
    // The values are those of the script's last assignments: the empty alignment, noBorder and a
    // menu turned on again by the non-empty string "x".
    lock->mutate_with_update_context([](UpdateContext& c) {
        EXPECT_EQ(c.stage->scale_mode(), StageScaleMode::NoBorder);
        EXPECT_EQ(c.stage->align(), StageAlign{});
        EXPECT_TRUE(c.stage->show_menu());
    });
}

// Outside noScale the size is that of the movie, 550 by 400; in noScale it follows the viewport
// divided by its scale factor, and a change is announced through onResize.
TEST(StageObject, NoScaleReportsTheViewportAndForcedSettingsHold) {
    StagePlayer p(R"(
var l = {};
l.onResize = function() { trace("onResize " + Stage.width + " " + Stage.height); };
Stage.addListener(l);
steps[0] = function() { Stage.scaleMode = "noScale"; trace(Stage.width + " " + Stage.height); };
steps[1] = function() { trace(Stage.width + " " + Stage.height); };
)",
                  8);
    // This step must come first, because the resize below is only reported to the script in
    // noScale mode.
    EXPECT_EQ(p.step(0), "550 400");
    // 800 by 600 device pixels at a factor of 2.0 are 400 by 300 for the script.
    p.player()->lock()->set_viewport_dimensions(800, 600, 2.0);
    EXPECT_EQ(p.take(), "onResize 400 300");
    EXPECT_EQ(p.step(1), "400 300");
    // The same size again: no event.
    p.player()->lock()->set_viewport_dimensions(800, 600, 2.0);
    EXPECT_EQ(p.take(), "");

    // The true passed with each setting makes it forced: the script's writes of "BR" and "noScale"
    // are dropped without an error, and reads go on giving the host's values.
    StagePlayer forced(R"(
Stage.align = "BR"; Stage.scaleMode = "noScale"; trace(Stage.align + " " + Stage.scaleMode);
)",
                       8, [](PlayerBuilder& b) {
                           b.with_align(StageAlign{StageAlign::TOP}, true);
                           b.with_scale_mode(StageScaleMode::ExactFit, true);
                       });
    EXPECT_EQ(forced.take(), "T exactFit");
}

// The listener traces the display state it sees, and each step traces again after its assignment.
// The order of the output therefore shows that the event arrives during the assignment, with the
// new state already in place.
const char* const FULLSCREEN_SCRIPT = R"(
var l = {};
l.onFullScreen = function(f) { trace("onFullScreen " + f + " " + Stage.displayState); };
Stage.addListener(l);
steps[0] = function() { Stage.displayState = "FULLSCREEN"; trace(Stage.displayState); };
steps[1] = function() { Stage.displayState = "fullScreen"; trace(Stage.displayState); };
steps[2] = function() { Stage.displayState = "bogus"; trace(Stage.displayState); };
steps[3] = function() { Stage.displayState = "NORMAL"; trace(Stage.displayState); };
steps[4] = function() { Stage.displayState = "normal"; trace(Stage.displayState); };
)";

// Names match whatever their case, and an unknown one leaves the state as it was. The rows depend
// on each other: row 1 expects silence only because row 0 has already entered full screen.
TEST(StageObject, DisplayStateAsksTheHostAndTellsTheListeners) {
    StagePlayer p(FULLSCREEN_SCRIPT, 8);
    struct Step {
        uint32_t n;
        const char* traces;
        const char* calls;
    };
    const Step steps[] = {
        {0, "onFullScreen true fullScreen|fullScreen", "fullscreen on"},
        {1, "fullScreen", ""},  // already in full screen: no request, no event
        {2, "fullScreen", ""},
        {3, "onFullScreen false normal|normal", "fullscreen off"},
        {4, "normal", ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.n);
        // Cleared for each row so that the comparison covers only the requests this step makes; an
        // empty string means the host was not asked.
        p.ui().calls.clear();
        EXPECT_EQ(p.step(s.n), s.traces);
        EXPECT_EQ(input_traces_joined(p.ui().calls), s.calls);
    }
}

// Both cases leave the state normal and send no event, but they stop at different points. A
// refusal comes from the host, so the request is recorded; a stage that does not allow full screen
// never asks.
TEST(StageObject, ARefusedOrForbiddenFullScreenChangesNothing) {
    StagePlayer refused(FULLSCREEN_SCRIPT, 8, {}, true);
    EXPECT_EQ(refused.step(0), "normal");
    EXPECT_EQ(input_traces_joined(refused.ui().calls), "fullscreen on");

    StagePlayer forbidden(FULLSCREEN_SCRIPT, 8);
    forbidden.player()->lock()->mutate_with_update_context(
        [](UpdateContext& c) { c.stage->set_allow_fullscreen(false); });
    EXPECT_EQ(forbidden.step(0), "normal");
    EXPECT_EQ(input_traces_joined(forbidden.ui().calls), "");
}

// The host's toggle (the window's F11, menu and fscommand) goes through the
// player: it asks the UI backend, and the listeners hear of the new state.
TEST(StageObject, TheHostsFullScreenToggleTellsTheListeners) {
    StagePlayer p(FULLSCREEN_SCRIPT, 8);
    p.take();
    struct Step {
        bool on;
        const char* traces;
        const char* calls;
        bool fullscreen;
    };
    // Run in order, as each row starts from the state the one before it left. The repeated rows
    // check that setting the current state again neither asks the backend nor fires an event.
    const Step steps[] = {
        {true, "onFullScreen true fullScreen", "fullscreen on", true},
        {true, "", "", true},  // already in full screen
        {false, "onFullScreen false normal", "fullscreen off", false},
        {false, "", "", false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.calls);
        p.ui().calls.clear();
        p.player()->lock()->set_fullscreen(s.on);
        EXPECT_EQ(p.take(), s.traces);
        EXPECT_EQ(input_traces_joined(p.ui().calls), s.calls);
        EXPECT_EQ(p.player()->lock()->is_fullscreen(), s.fullscreen);
    }

    // The same two failures as for a script's request, now from the host's side: a refused toggle
    // is recorded once, a forbidden one not at all, and is_fullscreen() stays false in both.
    StagePlayer refused(FULLSCREEN_SCRIPT, 8, {}, true);
    refused.take();
    refused.player()->lock()->set_fullscreen(true);
    EXPECT_EQ(refused.take(), "");
    EXPECT_EQ(input_traces_joined(refused.ui().calls), "fullscreen on");
    EXPECT_FALSE(refused.player()->lock()->is_fullscreen());

    StagePlayer forbidden(FULLSCREEN_SCRIPT, 8);
    forbidden.take();
    forbidden.player()->lock()->mutate_with_update_context(
        [](UpdateContext& c) { c.stage->set_allow_fullscreen(false); });
    forbidden.player()->lock()->set_fullscreen(true);
    EXPECT_EQ(forbidden.take(), "");
    EXPECT_EQ(input_traces_joined(forbidden.ui().calls), "");
    EXPECT_FALSE(forbidden.player()->lock()->is_fullscreen());
}

// The properties of Key resist scripts: the write to ENTER is ignored, the delete leaves isDown a
// function, and for..in lists nothing. Key codes are converted to 32-bit integers, so "65" and
// 65.7 both ask about key 65.
TEST(KeyObject, ConstantsStateAndConversions) {
    StagePlayer p(R"(
trace(Key.getAscii() + " " + Key.getCode());
trace(Key.CAPSLOCK + " " + Key.BACKSPACE + " " + Key.DELETEKEY + " " + Key.INSERT + " " + Key.ESCAPE + " " +
      Key.SHIFT + " " + Key.CONTROL + " " + Key.TAB + " " + Key.END + " " + Key.HOME + " " + Key.PGDN + " " +
      Key.PGUP + " " + Key.RIGHT + " " + Key.LEFT + " " + Key.DOWN + " " + Key.UP + " " + Key.SPACE + " " +
      Key.ENTER + " " + Key.ALT);
Key.ENTER = 99; trace(Key.ENTER);
delete Key.isDown; trace(typeof Key.isDown);
var names = []; for (var n in Key) { names.push(n); } trace("[" + names + "]");
steps[0] = function() {
  trace(Key.isDown("65") + " " + Key.isDown(65.7) + " " + Key.isDown(-1) + " " + Key.isDown(4294967361) + " " +
        Key.isDown() + " " + Key.getAscii() + " " + Key.isToggled("65"));
};
)",
                  8);
    // Before any key press both the last character and the last code read as 0.
    EXPECT_EQ(p.take(), "0 0|20 8 46 45 27 16 17 9 35 36 34 33 39 37 40 38 32 13 18|13|function|[]");
    // 4294967361 wraps to 65.
    EXPECT_EQ(p.step(0), "true true false true false 97 true");
}

// The return value tells whether the cursor was hidden before the call: the first hide gives 0,
// the second 1, the first show 1, the second 0.
TEST(MouseObject, ShowAndHideAskTheHost) {
    StagePlayer p(R"(
trace(Mouse.hide()); trace(Mouse.hide()); trace(Mouse.show()); trace(Mouse.show());
trace(Mouse.setTrailer(1)); trace(Mouse.setTrailerPosition()); trace(Mouse.setTrailerMode());
)",
                  8);
    EXPECT_EQ(p.take(), "0|1|1|0|undefined|undefined|undefined");
    // Calls that change nothing are still passed to the host, hence four entries for two real
    // changes.
    EXPECT_EQ(input_traces_joined(p.ui().calls), "hide|hide|show|show");
    EXPECT_TRUE(p.ui().visible);
}

// A clip takes focus only once focusEnabled is set, and may be given as an object or as a path.
// Calling setFocus with no argument fails, whereas an explicit null or undefined clears the focus
// and returns true.
TEST(SelectionObject, FocusBySetFocus) {
    StagePlayer p(R"(
var s = {};
s.onSetFocus = function(o, n) { trace("onSetFocus " + o + " " + n); };
Selection.addListener(s);
trace(Selection.getFocus() + " " + Selection.getBeginIndex() + " " + Selection.getEndIndex() + " " +
      Selection.getCaretIndex());
trace(Selection.setFocus());
trace(Selection.setFocus("nothere"));
trace(Selection.setFocus(a));
a.focusEnabled = true;
trace(Selection.setFocus(a));
trace(Selection.getFocus());
trace(Selection.setFocus(null));
trace(Selection.getFocus());
trace(Selection.setFocus("a"));
trace(Selection.setFocus(undefined));
trace(Selection.setSelection());
)",
                  8);
    // The four onSetFocus lines follow all of the script's own traces: listeners are told after
    // the script has finished, in the order of the changes, and not from inside setFocus.
    EXPECT_EQ(p.take(),
              "null -1 -1 -1|false|false|false|true|_level0.a|true|null|true|true|undefined|"
              "onSetFocus undefined _level0.a|onSetFocus _level0.a undefined|onSetFocus undefined _level0.a|"
              "onSetFocus _level0.a undefined");
}

// Indexes are held within the field's ten characters: -4 becomes 0 and 100 becomes 10. A missing
// end means the end of the text, text that is no number counts as 0, and begin is the smaller
// index even when the arguments are reversed.
TEST(SelectionObject, TheFocusedFieldsSelection) {
    StagePlayer p(R"(
function show() {
  trace(Selection.getBeginIndex() + " " + Selection.getEndIndex() + " " + Selection.getCaretIndex());
}
steps[0] = function() { show(); };
steps[1] = function() { Selection.setSelection(3); show(); };
steps[2] = function() { Selection.setSelection(-4, 2); show(); };
steps[3] = function() { Selection.setSelection(8, 2); show(); };
steps[4] = function() { Selection.setSelection(5, 100); show(); };
steps[5] = function() { Selection.setSelection("x", "y"); show(); };
steps[6] = function() { Selection.setFocus(null); Selection.setSelection(1, 2); show(); };
)",
                  8);
    p.take();
    // Finds the field anew under the player's lock, for use after the steps have run.
    auto field = [&] {
        DisplayObject f;
        p.player()->lock()->mutate_with_update_context(
            [&](UpdateContext& c) { f = child_by_name(c.stage->root_clip(), wstr::WStr("field"), true); });
        return f;
    };
    // Gives the field focus from the host's side, so that step 0 can observe a focused field on
    // which no script has set a selection. A failed ASSERT here leaves only the lambda, not the
    // test.
    p.player()->lock()->mutate_with_update_context([&](UpdateContext& c) {
        DisplayObject f = child_by_name(c.stage->root_clip(), wstr::WStr("field"), true);
        ASSERT_TRUE(f.as<display_object::EditText>());
        c.focus_tracker->set_internal(c, f, false);
    });
    EXPECT_EQ(p.step(0), "-1 -1 -1");  // focus without a selection
    EXPECT_EQ(p.step(1), "3 10 10");
    EXPECT_EQ(p.step(2), "0 2 2");
    EXPECT_EQ(p.step(3), "2 8 2");  // the caret is the second end
    EXPECT_EQ(p.step(4), "5 10 10");
    EXPECT_EQ(p.step(5), "0 0 0");
    // With no field in focus setSelection has nothing to act on, and all three indexes are -1
    // again.
    EXPECT_EQ(p.step(6), "-1 -1 -1");
    // A field of an AVM1 movie forgets its selection when it loses focus.
    auto f = field().as<display_object::EditText>();
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->selection());
}

// Only a single movie clip argument makes a working snapshot; with no argument, two arguments or a
// path string the methods answer undefined. On a working one a wrong number of arguments also
// gives undefined, while a search without a match gives -1. The count is 0 because the movie has
// an editable field but no static text.
TEST(TextSnapshotObject, ConstructionAndArgumentRules) {
    StagePlayer p(R"(
var none = new TextSnapshot();
trace(none.getCount() + " " + none.findText(0, "a", true) + " " + none.getText(0, 1));
var two = new TextSnapshot(this, 1);
trace(two.getCount());
var str = new TextSnapshot("_root");
trace(str.getCount());
var t = new TextSnapshot(this);
trace(t.getCount() + " " + t.getCount(1));
trace(t.findText(0, "", true) + " " + t.findText(-1, "a", true) + " " + t.findText(0, "a"));
trace("[" + t.getText(0, 5) + "] " + t.getText(0) + " " + t.getText(0, 1, true, 4));
trace(t.setSelected(0, 1, true) + " " + t.getSelected(0, 1) + " " + t.getSelectedText() + " " +
      t.hitTestTextNearPos(0, 0) + " " + t.setSelectColor(0) + " " + t.getTextRunInfo(0, 1));
)",
                  8);
    EXPECT_EQ(p.take(),
              "undefined undefined undefined|undefined|undefined|0 undefined|-1 -1 undefined|[] undefined "
              "undefined|"
              "undefined undefined undefined undefined undefined undefined");
}

// A URL counts when its scheme is http or https and its host is a listed name or a subdomain of
// one, in any letter case and with any port. The name must follow a dot or start the host, which
// rules out badexample.com, and must end it, which rules out example.com.evil.org.
TEST(FrameRateExtension, ListedHosts) {
    const std::vector<std::string> hosts = stage::default_frame_rate_hosts();
    ASSERT_EQ(hosts.size(), 9u);
    const std::vector<std::string> listed{"example.com"};
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://example.com/game.swf", true},
        {"http://www.example.com/a/b.swf?x=1", true},
        {"https://a.b.example.com:8443/g.swf", true},
        {"HTTPS://WWW.EXAMPLE.COM/g.swf", true},
        {"https://badexample.com/g.swf", false},
        {"https://example.com.evil.org/g.swf", false},
        {"ftp://example.com/g.swf", false},
        {"file:///home/u/example.com/g.swf", false},
        {"example.com/g.swf", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(stage::is_frame_rate_host(c.url, listed), c.allowed) << c.url;
    // Each built-in entry has to match itself when put into a URL, which catches an entry written
    // in a form the matcher cannot use.
    for (const std::string& h : hosts)
        EXPECT_TRUE(stage::is_frame_rate_host("https://" + h + "/m.swf", hosts)) << h;
}

// Where the extension applies, finite numbers are held between 0.01 and 1000, so 5000 reads back
// as 1000 and -3 as 0.01. "x" and Infinity leave the rate alone.
TEST(FrameRateExtension, OnlyMoviesFromListedHostsSetTheRate) {
    const char* script = R"(
Stage.frameRate = 5000; trace(Stage.frameRate);
Stage.FRAMERATE = -3; trace(Stage.framerate);
Stage.frameRate = "x"; trace(Stage.frameRate);
Stage.frameRate = 1 / 0; trace(Stage.frameRate);
Stage.frameRate = 12; trace(Stage.frameRate);
)";
    // Builds a configure callback for a movie that appears to come from the given URL. The inner
    // lambda copies its captures because it is called after this one has returned. Without a host
    // list the builder's own setting is left untouched.
    auto from = [](std::string url, std::optional<std::vector<std::string>> hosts = std::nullopt) {
        return [url, hosts](PlayerBuilder& b) {
            b.with_spoofed_url(url);
            if (hosts) b.with_frame_rate_hosts(hosts);
        };
    };
    {
        StagePlayer p(script, 6,
                      from("https://www.example.com/game.swf", std::vector<std::string>{"example.com"}));
        EXPECT_EQ(p.take(), "1000|0.01|0.01|0.01|12");
        EXPECT_EQ(p.player()->lock()->frame_rate(), 12.0);
    }
    {
        // From SWF 7 on only the exact name is the extension.
        StagePlayer p(script, 7,
                      from("https://www.example.com/game.swf", std::vector<std::string>{"example.com"}));
        // FRAMERATE = -3 only creates an ordinary property here, so framerate is undefined and the
        // rate is still 1000 when "x" and Infinity are ignored.
        EXPECT_EQ(p.take(), "1000|undefined|1000|1000|12");
    }
    {
        // A host off the list: an ordinary property.
        StagePlayer p(script, 6,
                      from("https://www.example.org/game.swf", std::vector<std::string>{"example.com"}));
        EXPECT_EQ(p.take(), "5000|-3|x|Infinity|12");
        // The script reads back its own 12, yet the player keeps running at the movie's 24 frames
        // per second.
        EXPECT_EQ(p.player()->lock()->frame_rate(), 24.0);
    }
    {
        // A movie from a local file never sees it.
        StagePlayer p(script, 6);
        EXPECT_EQ(p.take(), "5000|-3|x|Infinity|12");
    }
    {
        // A rate the host fixed stays.
        StagePlayer p(script, 6, [&](PlayerBuilder& b) {
            // Uses a listed host on purpose, so that the fixed rate alone explains why each of the
            // five writes reads back as 30.
            from("https://example.com/g.swf", std::vector<std::string>{"example.com"})(b);
            b.with_frame_rate(30.0);
        });
        EXPECT_EQ(p.take(), "30|30|30|30|30");
    }
}

}  // namespace
}  // namespace vindle::avm1::testing
