// The AVM1 Button class on placed timeline buttons: the script object each
// button gets, the prototype's members per SWF version (blend modes, tab
// indices, filters and the bitmap cache they imply, the scaling grid), and the
// `enabled` and `useHandCursor` properties the player reads through the
// prototype chain when the mouse meets a button.
#include <string>

#include "core/avm1/tests/input_player_util.hpp"
#include "core/display_object/avm1_button.hpp"
#include "core/display_object/stage.hpp"
#include "core/focus_tracker.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle::avm1::testing {
namespace {

using namespace vindle::tests;

// Compiles `js` to raw action bytes for the given SWF version, then strips the zero bytes at the
// end, since a zero is the action that ends a list. The caller therefore decides where a list
// ends: button_movie adds one zero to the frame's actions and hands the two button lists to
// define_button2 without one. If the tool returns only zeros, the result is empty.
Bytes compiled(const std::string& js, uint8_t version) {
    Bytes actions = run_source_tool("js2avm1", js, " --raw --swf " + std::to_string(version));
    while (!actions.empty() && actions.back() == 0) actions.pop_back();
    return actions;
}

// Two 20 x 20 pixel buttons, "btn" at depth 1 (100, 100) tracing "press" and
// "release", and "other" at depth 2 (200, 100); `js` runs on frame 1.
std::vector<uint8_t> button_movie(const std::string& js, uint8_t version = 8) {
    const std::vector<ButtonRecordSpec> records{{7, 1, 1}, {8, 1, 2}};
    Bytes frame = compiled(js, version);
    // compiled() took the end action off, and the list in a DoAction tag has to finish with one.
    frame.push_back(0);
    // Sizes and positions are in twips, 20 to a pixel: 400 is 20 pixels, 2000 is 100 and 4000 is
    // 200. The shape precedes the button that uses it, and the button precedes its placements.
    // Both placements use character 10, so the two buttons share shape and actions and differ in
    // name, depth and position. The actions under 0x0004 run on a press, those under 0x0008 on a
    // release.
    return swf_file(version, concat({define_shape(1, 400, 400),
                                     define_button2(10, false, records,
                                                    {{0x0004, compiled("trace('press');", version)},
                                                     {0x0008, compiled("trace('release');", version)}}),
                                     Place2(1).id(10).name("btn").translate(2000, 2000).bytes(),
                                     Place2(2).id(10).name("other").translate(4000, 2000).bytes(),
                                     tag(tag_codes::DO_ACTION, frame), show_frame(), end_tag()}));
}

// Both buttons come from one character, yet `btn == other` is false: the script object belongs to
// the placed instance. The keys are sorted before they are traced, so the expected list does not
// depend on enumeration order.
TEST(ButtonClass, EveryPlacedButtonHasItsScriptObject) {
    MoviePlayer p(button_movie(R"(
        trace(typeof btn + " " + (btn instanceof Button) + " " + btn._name + " " + (btn == other));
        trace(btn.enabled + " " + btn.useHandCursor + " " + btn.getDepth() + " " + other.getDepth());
        trace(btn._x + " " + btn._width + " " + btn);
        var keys = []; for (var k in Button.prototype) keys.push(k); keys.sort(); trace(keys);
    )"));
    // getDepth gives the timeline depth less 16384, so depth 1 reads -16383 and depth 2 reads
    // -16382.
    EXPECT_EQ(p.take(),
              "object true btn false|true true -16383 -16382|100 20 _level0.btn|"
              "blendMode,cacheAsBitmap,enabled,filters,getDepth,scale9Grid,tabIndex,useHandCursor");
}

// Assigning filters drops elements that are not filters: of three elements the 3 goes, and the
// blur moves to index 1. A filled list makes cacheAsBitmap read true, and assigning 5 empties the
// list and turns it false again. For blendMode, 3 is multiply and 1 is normal, while 300 and the
// miscased "Multiply" leave the mode alone and undefined resets it to normal.
TEST(ButtonClass, MembersAtSwf8) {
    MoviePlayer p(button_movie(R"(
        trace(btn.cacheAsBitmap + " " + btn.blendMode + " " + btn.tabIndex + " " + btn.filters.length);
        btn.filters = [new flash.filters.GlowFilter(), 3, new flash.filters.BlurFilter(2)];
        trace(btn.cacheAsBitmap + " " + btn.filters.length + " " + btn.filters[1].blurX);
        btn.filters = 5; trace(btn.cacheAsBitmap + " " + btn.filters.length);
        btn.cacheAsBitmap = true; var s = btn.cacheAsBitmap; btn.cacheAsBitmap = 0; trace(s + " " + btn.cacheAsBitmap);
        btn.blendMode = 3; s = btn.blendMode; btn.blendMode = 1; s += " " + btn.blendMode;
        btn.blendMode = 3; btn.blendMode = 300; s += " " + btn.blendMode;
        btn.blendMode = "Multiply"; s += " " + btn.blendMode; btn.blendMode = "screen"; s += " " + btn.blendMode;
        btn.blendMode = undefined; trace(s + " " + btn.blendMode);
        btn.tabIndex = "5"; s = btn.tabIndex; btn.tabIndex = true; s += " " + btn.tabIndex;
        btn.tabIndex = -1; s += " " + btn.tabIndex; btn.tabIndex = 4294967294; s += " " + btn.tabIndex;
        btn.tabIndex = NaN; s += " " + btn.tabIndex; btn.tabIndex = {}; s += " " + btn.tabIndex;
        btn.tabIndex = null; trace(s + " " + btn.tabIndex);
        trace(btn.scale9Grid);
        btn.scale9Grid = new flash.geom.Rectangle(1, 2, 30, 40);
        var g = btn.scale9Grid; trace(g.x + " " + g.y + " " + g.width + " " + g.height);
        btn.scale9Grid = {x: 1}; trace(btn.scale9Grid.width);
        btn.scale9Grid = null; trace(btn.scale9Grid);
        var n = new Button(); trace(n.enabled + " " + n.blendMode + " " + n.getDepth() + " " + n.tabIndex);
        trace(Button.prototype.blendMode + " " + typeof Button(1));
    )"));
    // tabIndex accepts numbers and booleans: true gives 1, NaN gives 0, and 4294967294 wraps to
    // -2. A string or an object gives -2147483648, even the string "5", while -1 and null read
    // back as undefined. An object that is not a Rectangle leaves scale9Grid as it was, so the
    // width stays 30, and null clears it. A button made with `new` has no placed instance behind
    // it, so only `enabled`, found on the prototype, has a value.
    EXPECT_EQ(p.take(),
              "false normal undefined 0|true 2 2|false 0|true false|"
              "multiply normal multiply multiply screen normal|"
              "-2147483648 1 undefined -2 0 -2147483648 undefined|"
              "undefined|1 2 30 40|30|undefined|true undefined undefined undefined|undefined undefined");
}

// The getter for element 0 throws while the new list is being read. The old list must survive
// that, so it can be replaced only after the reading has succeeded: one filter with blurX 3
// remains.
TEST(ButtonClass, AFilterErrorKeepsTheList) {
    MoviePlayer p(button_movie(R"(
        btn.filters = [new flash.filters.BlurFilter(3)];
        var bad = {}; bad.addProperty("0", function() { throw "boom"; }, null); bad.length = 1;
        try { btn.filters = bad; } catch (e) { trace(e); }
        trace(btn.filters.length + " " + btn.filters[0].blurX);
    )"));
    EXPECT_EQ(p.take(), "boom|1 3");
}

TEST(ButtonClass, MembersHiddenFromOlderVersions) {
    // Below SWF 6 a tabIndex assignment makes a plain property.
    const char* js = R"(
        trace(typeof btn.getDepth + " " + typeof btn.filters + " " + typeof btn.blendMode + " " +
              typeof btn.cacheAsBitmap + " " + typeof btn.enabled + " " + typeof btn.useHandCursor);
        btn.tabIndex = "x"; trace(btn.tabIndex);
    )";
    // In SWF 5 the string "x" is stored and read back unchanged, because no native tabIndex setter
    // is visible.
    MoviePlayer v5(button_movie(js, 5));
    EXPECT_EQ(v5.take(), "undefined undefined undefined undefined boolean boolean|x");
    // From SWF 6 on getDepth exists and tabIndex goes through the native setter, which turns a
    // string into -2147483648.
    MoviePlayer v6(button_movie(js, 6));
    EXPECT_EQ(v6.take(), "function undefined undefined undefined boolean boolean|-2147483648");
    MoviePlayer v7(button_movie(js, 7));
    EXPECT_EQ(v7.take(), "function undefined undefined undefined boolean boolean|-2147483648");
    // The filters, blend mode and bitmap cache members appear only here, at SWF 8.
    MoviePlayer v8(button_movie(js, 8));
    EXPECT_EQ(v8.take(), "function object string boolean boolean boolean|-2147483648");
}

// An own `enabled` of false on `btn` hides the true on the prototype. The point (110, 110) lies
// inside `btn`, which covers 100 to 120 on both axes, and (210, 110) lies inside `other`.
TEST(ButtonClass, DisabledButtonsIgnoreTheMouseAndShowNoHand) {
    MoviePlayer p(button_movie("btn.enabled = false;"));
    p.take();
    EXPECT_EQ(p.send(PlayerEvent::mouse_move(110, 110)), "");
    EXPECT_EQ(p.ui().cursor, MouseCursor::Arrow);
    EXPECT_EQ(p.send(PlayerEvent::mouse_down(110, 110, MouseButton::Left)), "");
    EXPECT_EQ(p.send(PlayerEvent::mouse_up(110, 110, MouseButton::Left)), "");
    // The other button reads `enabled` through the prototype.
    p.send(PlayerEvent::mouse_move(210, 110));
    EXPECT_EQ(p.ui().cursor, MouseCursor::Hand);
    EXPECT_EQ(p.send(PlayerEvent::mouse_down(210, 110, MouseButton::Left)), "press");
    EXPECT_EQ(p.send(PlayerEvent::mouse_up(210, 110, MouseButton::Left)), "release");
}

// Key code 65 deletes the own `enabled`, which uncovers the prototype's true, and 66 then sets the
// prototype's value to 0, which counts as false.
TEST(ButtonClass, EnabledAgainAndPrototypeWide) {
    MoviePlayer p(button_movie(R"(
        btn.enabled = false;
        Key.addListener({onKeyDown: function() {
            var c = Key.getCode();
            if (c == 65) delete btn.enabled;
            if (c == 66) Button.prototype.enabled = 0;
        }});
    )"));
    p.take();
    p.step(0);
    p.send(PlayerEvent::mouse_move(110, 110));
    EXPECT_EQ(p.send(PlayerEvent::mouse_down(110, 110, MouseButton::Left)), "press");
    EXPECT_EQ(p.send(PlayerEvent::mouse_up(110, 110, MouseButton::Left)), "release");
    p.step(1);
    // The pointer has not moved since the last release, so `enabled` has to be read again at the
    // press and not remembered from when the pointer came over the button.
    EXPECT_EQ(p.send(PlayerEvent::mouse_down(110, 110, MouseButton::Left)), "");
    EXPECT_EQ(p.send(PlayerEvent::mouse_up(110, 110, MouseButton::Left)), "");
}

// Moving to `other` and back shows that the cursor is worked out anew for the button under the
// pointer.
TEST(ButtonClass, HandCursorOffForOneInstance) {
    MoviePlayer p(button_movie("btn.useHandCursor = false;"));
    p.send(PlayerEvent::mouse_move(110, 110));
    EXPECT_EQ(p.ui().cursor, MouseCursor::Arrow);
    p.send(PlayerEvent::mouse_move(210, 110));
    EXPECT_EQ(p.ui().cursor, MouseCursor::Hand);
    p.send(PlayerEvent::mouse_move(110, 110));
    EXPECT_EQ(p.ui().cursor, MouseCursor::Arrow);
    // The press still works: only the cursor changed.
    EXPECT_EQ(p.send(PlayerEvent::mouse_down(110, 110, MouseButton::Left)), "press");
}

// The indices run against the depths: `other` lies deeper in the list but has index 1, so the
// first Tab goes to it. On the second Tab the handler for losing focus runs before the one for
// gaining it and receives the new holder.
TEST(ButtonClass, TabOrderFollowsTabIndexAndFocusHandlersRun) {
    MoviePlayer p(button_movie(R"(
        btn.tabIndex = 2; other.tabIndex = 1;
        btn.onSetFocus = function() { trace("btn focused"); };
        other.onSetFocus = function() { trace("other focused"); };
        other.onKillFocus = function(to) { trace("other lost to " + to._name); };
    )"));
    p.take();
    EXPECT_EQ(p.send(PlayerEvent::key_down(KeyCode::TAB)), "other focused");
    p.send(PlayerEvent::key_up(KeyCode::TAB));
    EXPECT_EQ(p.send(PlayerEvent::key_down(KeyCode::TAB)), "other lost to btn|btn focused");
}

// The script's 0 converts to false for `btn`. set_tab_enabled then overrides what the script left
// on either button.
TEST(ButtonClass, TabEnabledComesFromTheScriptObjectWhenDefined) {
    MoviePlayer p(button_movie("btn.tabEnabled = 0; other.tabEnabled = undefined;"));
    p.take();
    p.player()->lock()->mutate_with_update_context([](UpdateContext& c) {
        DisplayObject root = c.stage->root_clip();
        auto btn = root->raw_container()->child_by_depth(1).as<display_object::Avm1Button>();
        auto other = root->raw_container()->child_by_depth(2).as<display_object::Avm1Button>();
        // A failed ASSERT leaves only this lambda, which is enough to keep the dereferences below
        // from running on a null pointer.
        ASSERT_TRUE(btn && other);
        EXPECT_FALSE(btn->tab_enabled(c));
        EXPECT_FALSE(btn->is_tabbable(c));
        // Undefined counts as absent: the default.
        EXPECT_TRUE(other->tab_enabled(c));
        other->set_tab_enabled(c, false);
        EXPECT_FALSE(other->tab_enabled(c));
        btn->set_tab_enabled(c, true);
        EXPECT_TRUE(btn->tab_enabled(c));
        // An AVM1 stage: no button takes focus from a click.
        EXPECT_FALSE(btn->is_focusable_by_mouse(c));
        // The tab order asks the buttons: a script's tabEnabled = false leaves it out.
        auto in_order = [&](DisplayObject o) {
            // The order is computed afresh at each call, so a change made by set_tab_enabled shows
            // in the next check.
            for (const DisplayObject& t : FocusTracker::tab_order(c).objects)
                if (t == o) return true;
            return false;
        };
        const DisplayObject btn_object = root->raw_container()->child_by_depth(1);
        const DisplayObject other_object = root->raw_container()->child_by_depth(2);
        // By now the two settings are swapped against the script's: `btn` was set to true and
        // `other` to false above.
        EXPECT_TRUE(in_order(btn_object));
        EXPECT_FALSE(in_order(other_object));
        btn->set_tab_enabled(c, false);
        EXPECT_FALSE(in_order(btn_object));
    });
}

}  // namespace
}  // namespace vindle::avm1::testing
