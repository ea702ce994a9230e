// The AVM1 `ContextMenu` of a movie in the player's menu: its onSelect when the
// menu is prepared, its custom items (first, hidden ones left out), the
// built-in items it keeps, and the item callbacks when the user chooses one.
#include <memory>

#include "core/avm1/tests/input_player_util.hpp"
#include "core/context_menu.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle::avm1::testing {
namespace {

// Clip "a": a square from 10 to 30 pixels; `js` runs on frame 1.
std::vector<uint8_t> menu_movie(const std::string& js) {
    using namespace vindle::tests;
    // The tool's raw action bytes become the body of a DoAction tag as they are, so the code below
    // makes sure they close with an End action (0). Empty output gets one too, and then the frame
    // runs nothing.
    Bytes actions = run_source_tool("js2avm1", js, " --raw --swf 8");
    if (actions.empty() || actions.back() != 0) actions.push_back(0);
    // Sizes are in twips, 20 to a pixel: 400 is 20 pixels wide, and the offset of 200 is 10
    // pixels. The clip is placed ahead of the DoAction tag, so `a` exists when the script gives it
    // a menu.
    return swf_file(
        8, concat({define_shape(1, 400, 400),
                   define_sprite(2, 1, concat({Place2(1).id(1).bytes(), show_frame(), end_tag()})),
                   Place2(1).id(2).name("a").translate(200, 200).bytes(), tag(tag_codes::DO_ACTION, actions),
                   show_frame(), end_tag()}));
}

// Joins the captions with "|" and marks the flags that differ from a plain item, so one string
// checks order, enabling and separators at once. A disabled item "Off" with a separator reads "Off
// (off) (sep)".
std::string describe(const ContextMenuState& menu) {
    std::string out;
    for (const ContextMenuItem& i : menu.items) {
        if (!out.empty()) out += "|";
        out += i.caption + (i.enabled ? "" : " (off)") + (i.separator_before ? " (sep)" : "");
    }
    return out;
}

TEST(ContextMenuItems, TheRootsMenuWithItsOwnItemsOnly) {
    MoviePlayer p(menu_movie(R"(
var cm = new ContextMenu(function(owner, menu) { trace("onSelect " + owner + " " + menu.customItems.length); });
cm.hideBuiltInItems();
cm.customItems.push(new ContextMenuItem("Hello", function(owner, item) { trace("chosen " + owner + " " + item.caption); }));
cm.customItems.push(new ContextMenuItem("Hidden", null, false, true, false));
cm.customItems.push(new ContextMenuItem("Off", function() { trace("off"); }, true, false));
cm.customItems.push(new ContextMenuItem("Plain"));
_root.menu = cm;
)"));
    // Discards what frame 1 traced, so the check below sees only the output of preparing the menu.
    p.take();
    std::string shown;
    {
        // The lock ends with this block, before the callback calls below lock the player again.
        auto lock = p.player()->lock();
        shown = describe(lock->prepare_context_menu());
    }
    EXPECT_EQ(shown, "Hello|Off (off) (sep)|Plain");
    // onSelect sees 4 custom items although 3 are shown: the hidden one still counts in
    // customItems.
    EXPECT_EQ(p.take(), "onSelect _level0 4");
    // The index counts the items as shown, so 2 below means "Plain", although customItems[2] is
    // "Off".
    p.player()->lock()->run_context_menu_callback(0);
    EXPECT_EQ(p.take(), "chosen _level0 Hello");
    // An item without a function does nothing.
    p.player()->lock()->run_context_menu_callback(2);
    EXPECT_EQ(p.take(), "");
    p.player()->lock()->clear_custom_menu_items();
}

TEST(ContextMenuItems, AClipsMenuComesBeforeTheBuiltInItemsItKeeps) {
    MoviePlayer p(menu_movie(R"(
var cm = new ContextMenu(function(owner) { trace("onSelect " + owner); });
cm.builtInItems.quality = false;
cm.builtInItems.forward_back = false;
cm.customItems.push(new ContextMenuItem("Mine", function(owner, item) { trace("chosen " + owner); }));
a.menu = cm;
var rootMenu = new ContextMenu();
rootMenu.hideBuiltInItems();
rootMenu.customItems.push(new ContextMenuItem("Root item"));
_root.menu = rootMenu;
a.onPress = function() {};
)"));
    // The point lies inside the clip's square, so the clip's menu is prepared and not the root's.
    p.send(PlayerEvent::mouse_move(20, 20));
    p.take();
    std::string shown;
    {
        auto lock = p.player()->lock();
        shown = describe(lock->prepare_context_menu());
    }
    // Turning off quality and forward_back removes four entries plus Back; Play and Rewind stay
    // behind the custom item.
    EXPECT_EQ(shown, "Mine|Play (sep)|Rewind (off) (sep)");
    EXPECT_EQ(p.take(), "onSelect _level0.a");
    p.player()->lock()->run_context_menu_callback(0);
    EXPECT_EQ(p.take(), "chosen _level0.a");
    // Off the clip the root's menu answers.
    p.send(PlayerEvent::mouse_move(200, 200));
    {
        auto lock = p.player()->lock();
        shown = describe(lock->prepare_context_menu());
    }
    EXPECT_EQ(shown, "Root item");
}

TEST(ContextMenuItems, WithoutAMenuOnlyTheBuiltInItems) {
    MoviePlayer p(menu_movie("var x = 1;"));
    auto lock = p.player()->lock();
    // The script sets no menu, so this is the full built-in list that the flags of the clip's menu
    // cut down in the test before.
    EXPECT_EQ(describe(lock->prepare_context_menu()),
              "Play (sep)|Rewind (off) (sep)|Forward|Back (off)|Quality: Low (sep)|Quality: Medium|Quality: "
              "High (off)");
}

}  // namespace
}  // namespace vindle::avm1::testing
