// Keyboard focus in AVM1 movies driven through `Player::handle_event`: a text
// field reached by Tab has its text selected and opens the virtual keyboard;
// hiding or removing the focused object, or the window losing focus, drops the
// focus; input-method compositions reach the focused field; the context menu
// over the focused field holds the editing items; a change made from outside
// the frame loop rolls over what moved under a still pointer. Scripts are
// compiled by tests/tools/js2avm1; steps run from a `Key` listener (the key
// code picks the step).
#include <functional>
#include <memory>

#include "core/avm1/player_engine.hpp"
#include "core/avm1/tests/input_player_util.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/focus_tracker.hpp"
#include "core/input.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle::avm1::testing {
namespace {

// Runs `steps[Key.getCode() - 49]` on each key press ("1" is step 0).
const char* const FOCUS_INPUT_DISPATCH = R"(
var stepper = {};
stepper.onKeyDown = function() { var f = steps[Key.getCode() - 49]; if (f) { f(); } };
Key.addListener(stepper);
)";

constexpr uint16_t FOCUS_INPUT_FIELD_ID = 3;

// Button-mode clip "a" (a 20-pixel square at 10,10) with focus handlers, the
// field "field" at 0,100 pixels, a Selection listener and the script;
// `extra` tags are placed after the field.
std::vector<uint8_t> focus_input_movie(const std::string& js, const tests::Bytes& extra = {}) {
    using namespace vindle::tests;
    const std::string script = R"(
var steps = [];
a.onPress = function() { trace("a press"); };
a.onRollOver = function() { trace("a rollOver"); };
a.onRollOut = function() { trace("a rollOut"); };
a.onSetFocus = function(o) { trace("a setFocus " + o); };
a.onKillFocus = function(o) { trace("a killFocus " + o); };
var s = {};
s.onSetFocus = function(o, n) { trace("Selection " + o + " " + n); };
Selection.addListener(s);
)" + js + FOCUS_INPUT_DISPATCH;
    Bytes actions = run_source_tool("js2avm1", script, " --raw --swf 8");
    if (actions.empty() || actions.back() != 0) actions.push_back(0);
    return swf_file(
        8, concat({define_shape(1, 400, 400),
                   define_sprite(2, 1, concat({Place2(1).id(1).bytes(), show_frame(), end_tag()})),
                   Place2(1).id(2).name("a").translate(200, 200).bytes(),
                   ten_character_field_tag(FOCUS_INPUT_FIELD_ID),
                   Place2(2).id(FOCUS_INPUT_FIELD_ID).name("field").translate(0, 2000).bytes(), extra,
                   tag(tag_codes::DO_ACTION, actions), show_frame(), end_tag()}));
}

// A read-only but selectable field without a font, 200 x 50 pixels.
tests::Bytes read_only_field_tag(uint16_t id) {
    tests::SwfBuilder b;
    b.u16(id).rect(0, 4000, 0, 1000).u16(0x88).str("").str("fixed");
    return tests::tag(37, b.take());
}

// The name of what has focus ("stage" for an unnamed object), or "none".
std::string focus_name(SharedPlayerRef& player) {
    std::string out = "none";
    player->lock()->mutate_with_update_context([&](UpdateContext& c) {
        if (DisplayObject f = c.focus_tracker->get(c.gc())) out = f->name() ? f->name()->to_utf8() : "stage";
    });
    return out;
}

// A press and release of the left button at a point, after moving there.
void click(MoviePlayer& p, double x, double y) {
    p.send(PlayerEvent::mouse_move(x, y));
    p.send(PlayerEvent::mouse_down(x, y, MouseButton::Left));
    p.send(PlayerEvent::mouse_up(x, y, MouseButton::Left));
}

class FocusPlayer : public MoviePlayer {
public:
    explicit FocusPlayer(const std::string& js = "", const tests::Bytes& extra = {})
        : MoviePlayer(focus_input_movie(js, extra)) {
        take();
    }

    // The object named `name` on the root clip.
    DisplayObject named(const char* name) {
        DisplayObject o;
        player()->lock()->mutate_with_update_context([&](UpdateContext& c) {
            o = child_by_name(c.stage->root_clip(), wstr::WString::from_utf8(name).as_wstr(), true);
        });
        return o;
    }
    gc::Gc<display_object::EditText> field() { return named("field").as<display_object::EditText>(); }
    std::string focus() {
        std::string out = "none";
        player()->lock()->mutate_with_update_context([&](UpdateContext& c) {
            if (DisplayObject f = c.focus_tracker->get(c.gc())) out = f.debug_text();
        });
        return out;
    }
    std::string text() { return field()->text().to_utf8(); }
    std::optional<std::pair<size_t, size_t>> selection() {
        const auto& s = field()->selection();
        if (!s) return std::nullopt;
        return std::pair<size_t, size_t>{s->from, s->to};
    }
    std::string keyboard() {
        std::string out = input_traces_joined(ui().keyboard);
        ui().keyboard.clear();
        return out;
    }
    std::string tab() { return send(PlayerEvent::key_down(KeyCode::TAB, U'\t')) + key_up(KeyCode::TAB); }
    std::string key_up(KeyCode code) { return send(PlayerEvent::key_up(code)); }
    // Runs step `n` (a press and release of key "1" + n); the traces it caused.
    std::string run_step(uint32_t n) {
        const KeyCode code{49 + n};
        std::string out = send(PlayerEvent::key_down(code, U'1' + n));
        key_up(code);
        return out;
    }
};

using Range = std::optional<std::pair<size_t, size_t>>;

TEST(FocusInput, TabReachesTheFieldWithItsTextSelectedAndTheKeyboardFollows) {
    FocusPlayer p;
    EXPECT_EQ(p.tab(), "a rollOver|a setFocus undefined|Selection undefined _level0.a");
    EXPECT_EQ(p.keyboard(), "close");
    EXPECT_EQ(p.tab(), "a rollOut|a killFocus _level0.field|Selection _level0.a _level0.field");
    EXPECT_NE(p.focus().find("EditText"), std::string::npos) << p.focus();
    EXPECT_EQ(p.selection(), (Range{{0, 10}}));
    EXPECT_EQ(p.keyboard(), "open");
    // Typing replaces the selected text.
    p.send(PlayerEvent::text(U'x'));
    EXPECT_EQ(p.text(), "x");
    // Back to the clip: the field forgets its selection and the keyboard closes.
    p.tab();
    EXPECT_EQ(p.selection(), Range{});
    EXPECT_EQ(p.keyboard(), "close");
    // Focus set again to the object that has it: no focus events, but the
    // keyboard is told again.
    p.player()->lock()->mutate_with_update_context(
        [&](UpdateContext& c) { c.focus_tracker->set_internal(c, c.focus_tracker->get(c.gc()), false); });
    EXPECT_EQ(p.take(), "");
    EXPECT_EQ(p.keyboard(), "close");
}

TEST(FocusInput, HidingRemovingOrLosingTheWindowDropsTheFocus) {
    FocusPlayer p(R"(
steps[0] = function() { a._visible = false; };
steps[1] = function() { a._visible = true; };
steps[2] = function() { field._visible = false; };
steps[3] = function() { _root.createTextField("t", 5, 300, 300, 50, 20); Selection.setFocus(_root.t); };
steps[4] = function() { _root.t.removeTextField(); trace(Selection.getFocus()); };
)");
    p.tab();
    EXPECT_EQ(p.run_step(0), "a rollOut|a killFocus undefined|Selection _level0.a undefined");
    EXPECT_EQ(p.focus(), "none");
    p.run_step(1);
    // The window losing focus takes it too.
    p.tab();
    EXPECT_EQ(p.send(PlayerEvent::of(PlayerEvent::Kind::FocusLost)),
              "a rollOut|a killFocus undefined|Selection _level0.a undefined");
    EXPECT_EQ(p.focus(), "none");
    // A hidden field keeps a caret at its end.
    p.tab();
    p.tab();
    EXPECT_EQ(p.selection(), (Range{{0, 10}}));
    EXPECT_EQ(p.run_step(2), "Selection _level0.field undefined");
    EXPECT_EQ(p.focus(), "none");
    EXPECT_EQ(p.selection(), (Range{{10, 10}}));
    // A removed field.
    EXPECT_EQ(p.run_step(3), "Selection undefined _level0.t");
    EXPECT_NE(p.focus(), "none");
    // The listener runs after the removal, when the field's object no longer
    // stands for anything.
    EXPECT_EQ(p.run_step(4), "null|Selection undefined undefined");
    EXPECT_EQ(p.focus(), "none");
}

TEST(FocusInput, CompositionsReachTheFocusedField) {
    FocusPlayer p;
    p.tab();
    p.tab();
    ASSERT_EQ(p.selection(), (Range{{0, 10}}));
    const std::string e_acute = "\xc3\xa9";
    // The composition replaces the selection; the caret goes to the range's end
    // (byte 2 of "éa" is after the é, one unit in). An offset inside a
    // character counts as the end of the text.
    struct Step {
        std::string text;
        size_t cursor_byte;
        size_t caret;
    };
    const Step steps[] = {{e_acute + "a", 2, 1}, {e_acute + "b", 1, 2}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        p.send(PlayerEvent::ime_preedit(step.text,
                                        std::pair<size_t, size_t>{step.cursor_byte, step.cursor_byte}));
        EXPECT_EQ(p.text(), step.text);
        EXPECT_EQ(p.selection(), (Range{{step.caret, step.caret}}));
        EXPECT_TRUE(p.field()->ime_data());
    }
    // An empty preedit ends the composition and takes its text away.
    p.send(PlayerEvent::ime_preedit(""));
    EXPECT_FALSE(p.field()->ime_data());
    EXPECT_EQ(p.text(), "");
    p.send(PlayerEvent::ime_commit("ok"));
    EXPECT_EQ(p.text(), "ok");
    // A field without a selection composes at the end of its text.
    {
        auto f = p.field();
        p.player()->lock()->mutate_with_update_context(
            [&](UpdateContext&) { f->set_selection(std::nullopt); });
    }
    p.send(PlayerEvent::ime_preedit("!"));
    EXPECT_EQ(p.text(), "ok!");
}

TEST(FocusInput, TheMenuOverTheFocusedFieldHoldsTheEditingItems) {
    FocusPlayer p;
    auto lock_menu = [&] {
        auto lock = p.player()->lock();
        return lock->prepare_context_menu().items;
    };
    auto choose = [&](size_t i) { p.player()->lock()->run_context_menu_callback(i); };
    // Over the field but without focus: the player's items.
    p.send(PlayerEvent::mouse_move(50, 120));
    EXPECT_EQ(lock_menu().front().caption, "Play");
    p.tab();
    p.tab();
    p.send(PlayerEvent::mouse_move(50, 121));
    const std::vector<ContextMenuItem> all_selected{
        {"Cut", true, true, false},     {"Copy", true, false, false},      {"Paste", false, false, false},
        {"Delete", true, false, false}, {"Select All", true, true, false},
    };
    EXPECT_EQ(lock_menu(), all_selected);
    choose(1);  // copy
    EXPECT_EQ(p.ui().clipboard, "0123456789");
    EXPECT_TRUE(lock_menu()[2].enabled);  // paste, now that the clipboard holds text
    choose(3);                            // delete
    EXPECT_EQ(p.text(), "");
    lock_menu();
    choose(2);  // paste
    EXPECT_EQ(p.text(), "0123456789");
    // A caret only: nothing to cut or copy.
    const auto caret = lock_menu();
    EXPECT_FALSE(caret[0].enabled);
    EXPECT_FALSE(caret[1].enabled);
    EXPECT_TRUE(caret[3].enabled);
    // No selection at all: every item is off.
    {
        auto f = p.field();
        p.player()->lock()->mutate_with_update_context(
            [&](UpdateContext&) { f->set_selection(std::nullopt); });
    }
    for (const ContextMenuItem& item : lock_menu()) EXPECT_FALSE(item.enabled) << item.caption;
    // The pointer elsewhere: the player's items again.
    p.send(PlayerEvent::mouse_move(300, 300));
    EXPECT_EQ(lock_menu().front().caption, "Play");
}

// Stands in for the AS3 engine: every object has an AS3 object; focus events
// are recorded and "keyFocusChange" cancelled on request.
struct RecordingFocusHooks final : FocusScriptHooks {
    std::vector<std::string> events;
    bool cancel = false;
    std::string cancelled_type = "keyFocusChange";
    static std::string name(DisplayObject o) {
        if (!o) return "-";
        return o->name() ? o->name()->to_utf8() : std::string("stage");
    }
    bool has_as3_object(DisplayObject) override { return true; }
    void dispatch_keyboard(UpdateContext&, DisplayObject target, std::string_view type, uint32_t, KeyCode key,
                           KeyLocation, bool, bool, bool) override {
        events.push_back(std::string(type) + " " + name(target) + " " + std::to_string(key.value));
    }
    bool dispatch_focus(UpdateContext&, std::string_view type, DisplayObject target, DisplayObject related,
                        bool shift, uint32_t key) override {
        events.push_back(std::string(type) + " " + name(target) + " " + name(related) + " " +
                         std::to_string(key) + (shift ? " shift" : ""));
        return cancel && type == cancelled_type;
    }
    std::string take() {
        std::string out = input_traces_joined(events);
        events.clear();
        return out;
    }
};

TEST(FocusInput, ScriptHooksHearFocusMovesAndMayCancelKeyMoves) {
    FocusPlayer p;
    RecordingFocusHooks hooks;
    p.player()->lock()->focus_tracker().set_script_hooks(&hooks);
    // From no focus the stage would hear the veto, but not for an AVM1 object.
    p.tab();
    EXPECT_EQ(hooks.take(), "focusIn a - 0");
    p.tab();
    EXPECT_EQ(hooks.take(), "keyFocusChange a field 9|focusOut a field 0|focusIn field a 0");
    hooks.cancel = true;
    p.tab();
    EXPECT_EQ(hooks.take(), "keyFocusChange field a 9");
    EXPECT_NE(p.focus().find("EditText"), std::string::npos) << p.focus();
    p.send(PlayerEvent::key_down(KeyCode::SHIFT));
    p.send(PlayerEvent::key_down(KeyCode::TAB, U'\t'));
    EXPECT_EQ(hooks.take(), "keyFocusChange field a 9 shift");
    // Keyboard events go only to objects of AS3 movies.
    p.send(PlayerEvent::key_down(KeyCode{65}, U'a'));
    EXPECT_EQ(hooks.take(), "");
    p.player()->lock()->focus_tracker().set_script_hooks(nullptr);
}

// In an AVM1 movie a press gives focus only to a field that can be typed into
// or selected; a press on a button or a button-mode clip takes focus from such
// a field but leaves a clip reached by Tab focused; a press on the empty stage
// changes nothing; a press on the focused field tells the keyboard again.
TEST(FocusInput, APressInAnAvm1MovieFocusesFieldsOnly) {
    using namespace vindle::tests;
    const Bytes extra = concat(
        {define_button2(10, false, {{15, 1, 1}}, {}), Place2(4).id(10).name("b").translate(6000, 200).bytes(),
         read_only_field_tag(11), Place2(5).id(11).name("ro").translate(0, 4000).bytes()});
    FocusPlayer p("", extra);
    const struct {
        const char* name;
        double x, y;
        const char* focus;
        const char* keyboard;
    } presses[] = {
        {"the field", 100, 120, "field", "open"},
        {"the field again", 100, 120, "field", "open"},
        {"the button-mode clip", 20, 20, "none", "close"},
        {"the field from nothing", 100, 120, "field", "open"},
        {"the button", 310, 20, "none", "close"},
        {"a read-only selectable field", 100, 220, "ro", "close"},
        {"the empty stage", 500, 380, "ro", ""},
        {"the field from the other field", 100, 120, "field", "open"},
    };
    for (const auto& row : presses) {
        click(p, row.x, row.y);
        EXPECT_EQ(focus_name(p.player()), row.focus) << row.name;
        EXPECT_EQ(p.keyboard(), row.keyboard) << row.name;
    }
    // A clip reached by Tab cannot be focused by mouse: pressing the button
    // leaves it focused.
    click(p, 500, 380);
    for (int i = 0; i < 6 && focus_name(p.player()) != "a"; ++i) p.tab();
    ASSERT_EQ(focus_name(p.player()), "a");
    click(p, 310, 20);
    EXPECT_EQ(focus_name(p.player()), "a");
    click(p, 100, 120);
    EXPECT_EQ(focus_name(p.player()), "field");
}

// In an AS3 movie every pressed object is asked about: the veto goes to the
// holder (the stage when nothing holds focus); a clip takes focus when its
// tabEnabled is set, and a press on one that is not clears the focus; a
// cancelled veto keeps the focus where it is.
TEST(FocusInput, APressInAnAs3MovieAsksTheVetoAndFollowsTabEnabled) {
    using namespace vindle::tests;
    MoviePlayer p(
        swf_file(10, concat({file_attributes(0x08), define_shape(1, 400, 400),
                             define_sprite(2, 1, concat({Place2(1).id(1).bytes(), show_frame(), end_tag()})),
                             Place2(1).id(2).name("a").translate(200, 200).bytes(),
                             ten_character_field_tag(FOCUS_INPUT_FIELD_ID),
                             Place2(2).id(FOCUS_INPUT_FIELD_ID).name("field").translate(0, 2000).bytes(),
                             show_frame(), end_tag()})));
    RecordingFocusHooks hooks;
    p.player()->lock()->focus_tracker().set_script_hooks(&hooks);
    auto set_tab_enabled = [&](std::optional<bool> v) {
        p.player()->lock()->mutate_with_update_context([&](UpdateContext& c) {
            DisplayObject a = child_by_name(c.stage->root_clip(), wstr::WStr("a"), true);
            a->interactive_base()->tab_enabled = v;
        });
    };
    const struct {
        const char* name;
        std::function<void()> before;
        double x, y;
        const char* focus;
        const char* events;
    } presses[] = {
        {"the field from nothing", [] {}, 100, 120, "field",
         "mouseFocusChange stage field 0|focusIn field - 0"},
        {"a clip without tabEnabled", [] {}, 20, 20, "none", "mouseFocusChange field a 0|focusOut field - 0"},
        {"a clip with tabEnabled", [&] { set_tab_enabled(true); }, 20, 20, "a",
         "mouseFocusChange stage a 0|focusIn a - 0"},
        {"the focused clip again", [] {}, 20, 20, "a", ""},
        {"cancelled",
         [&] {
             hooks.cancel = true;
             hooks.cancelled_type = "mouseFocusChange";
         },
         100, 120, "a", "mouseFocusChange a field 0"},
        {"the empty stage", [] {}, 500, 380, "a", ""},
    };
    for (const auto& row : presses) {
        row.before();
        click(p, row.x, row.y);
        EXPECT_EQ(focus_name(p.player()), row.focus) << row.name;
        EXPECT_EQ(hooks.take(), row.events) << row.name;
    }
    p.player()->lock()->focus_tracker().set_script_hooks(nullptr);
}

TEST(FocusInput, AChangeFromOutsideTheFrameLoopRollsOverWhatMovedUnderThePointer) {
    FocusPlayer p;
    EXPECT_EQ(p.send(PlayerEvent::mouse_move(300, 300)), "");
    p.player()->lock()->update([&](UpdateContext& c) {
        DisplayObject a = child_by_name(c.stage->root_clip(), wstr::WStr("a"), true);
        a->set_x(c.gc(), swf::Twips(5800));
        a->set_y(c.gc(), swf::Twips(5800));
    });
    EXPECT_EQ(p.take(), "a rollOver");
}

}  // namespace
}  // namespace vindle::avm1::testing
