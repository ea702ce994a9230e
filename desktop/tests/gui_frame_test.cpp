// GUI frames without a window: an ImGui context of its own, input through
// its IO, and the widget layer recording what each frame drew.
#include <algorithm>
#include <optional>

#include <gtest/gtest.h>
#include <imgui/imgui.h>
#include <imgui/imgui_internal.h>

#include "desktop/gui/context_menu.hpp"
#include "desktop/gui/locale.hpp"
#include "desktop/gui/overlays.hpp"
#include "desktop/gui/vindle_gui.hpp"
#include "gui-widgets/widgets.hpp"

namespace vindle::desktop::gui {
namespace {

// Drives the context menu, the tabs, the overlays and the pointer choice through real ImGui
// frames, without a window or a renderer. Input is written to ImGui's IO between frames, a frame
// is run, and the widget layer returns a record of each widget with its label, kind and rectangle.
// Tests find widgets in those records, aim the pointer at them and then read the events that
// reached the queue or the calls that reached a fake player. An input takes effect in the frame
// after it is set, so a click spans two frames: one for the press and one for the release.
constexpr int ESCAPE_KEY = 41;

// Owns one ImGui context. The helpers for input write to whichever context is current, which is
// the one created or run last.
class HeadlessGui {
public:
    HeadlessGui(float w = 800, float h = 600) {
        context_ = ImGui::CreateContext();
        // CreateContext makes the new context current only when there is none, so it is selected
        // explicitly.
        ImGui::SetCurrentContext(context_);
        ImGuiIO& io = ImGui::GetIO();
        // Without a settings file no window position is carried over from an earlier run, and
        // nothing is written to disk.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(w, h);
        // A fixed step instead of a real clock, so that time within ImGui doesn't depend on the
        // machine's speed.
        io.DeltaTime = 1.0f / 60.0f;
        // ImGui looks up Escape through this map. The index itself is free, as long as the same
        // one is used in KeysDown.
        io.KeyMap[ImGuiKey_Escape] = ESCAPE_KEY;
        unsigned char* pixels = nullptr;
        int pw = 0, ph = 0;
        // Asking for the pixels is what builds the font atlas, without which NewFrame can't run.
        // The pixels themselves aren't used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &pw, &ph);
        // Has to follow the build: until then the default font that Fonts[0] refers to doesn't
        // exist.
        gui_widgets::add_bidi_control_glyphs(io.Fonts->Fonts[0]);
    }
    ~HeadlessGui() { ImGui::DestroyContext(context_); }

    // Runs one complete ImGui frame around the body and returns what the body recorded. Input that
    // was set beforehand is cleared afterwards.
    template <class F>
    std::vector<gui_widgets::WidgetRecord> frame(F&& body) {
        ImGui::SetCurrentContext(context_);
        std::vector<gui_widgets::WidgetRecord> records;
        ImGui::NewFrame();
        body(records);
        ImGui::Render();
        // A click lasts one frame.
        ImGuiIO& io = ImGui::GetIO();
        // The buttons are let go after the frame has seen them down, so the following frame sees
        // the release. Without a pending press they keep their state.
        for (bool& b : io.MouseDown) b = release_next_ ? false : b;
        release_next_ = false;
        // Escape also lasts a single frame; left down, it would reach a menu opened later in the
        // same context.
        io.KeysDown[ESCAPE_KEY] = false;
        return records;
    }
    void move(float x, float y) { ImGui::GetIO().MousePos = ImVec2(x, y); }
    // Presses now; released after the next frame.
    void press(int button = 0) {
        // Sets the state for the coming frame. The caller has to run that frame for the press and
        // another for the release.
        ImGui::GetIO().MouseDown[button] = true;
        release_next_ = true;
    }
    void escape() { ImGui::GetIO().KeysDown[ESCAPE_KEY] = true; }

private:
    ImGuiContext* context_;
    bool release_next_ = false;
};

ImVec2 centre(const gui_widgets::WidgetRecord& r) {
    return ImVec2((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
}

// Returns the first record with exactly this label, or null. The pointer goes into the given
// vector and is good only while that vector is unchanged.
const gui_widgets::WidgetRecord* find(const std::vector<gui_widgets::WidgetRecord>& rs,
                                      std::string_view label) {
    for (const auto& r : rs)
        if (r.label == label) return &r;
    return nullptr;
}

// Leaves out the surrounding area and tooltips, so that indices count what a user sees as lines of
// the menu. Separators stay in.
std::vector<gui_widgets::WidgetRecord> entries(const std::vector<gui_widgets::WidgetRecord>& rs) {
    std::vector<gui_widgets::WidgetRecord> out;
    for (const auto& r : rs)
        if (r.kind != gui_widgets::WidgetRecord::Kind::Area &&
            r.kind != gui_widgets::WidgetRecord::Kind::Tooltip)
            out.push_back(r);
    return out;
}

// The queue that the GUI's proxy sends to. There is no event loop to wake, so the wake function
// just reports success.
struct Events {
    std::shared_ptr<EventQueue> queue = std::make_shared<EventQueue>([] { return true; });
    // Built from the queue above, so the order of these two members matters.
    EventLoopProxy proxy{queue};
    // Empties the queue, so a second call returns only what was sent since the first.
    std::vector<VindleEvent> take() {
        auto all = queue->take_all();
        return {std::make_move_iterator(all.begin()), std::make_move_iterator(all.end())};
    }
};

// Stands in for a movie player: it keeps the state the GUI asks for and records the calls the
// tests want to count.
class FakePlayer final : public GuiPlayer {
public:
    bool fullscreen = false, smooth = false, paused = false, search = false;
    std::vector<PlayerEvent> delivered;
    int cleared = 0;
    std::vector<SaveRequest> saves;
    bool is_fullscreen() const override { return fullscreen; }
    void set_fullscreen(bool f) override { fullscreen = f; }
    bool smooth_motion() const override { return smooth; }
    void handle_event(const PlayerEvent& e) override { delivered.push_back(e); }
    void clear_custom_menu_items() override { ++cleared; }
    bool sound_paused() const override { return paused; }
    void pause_sound() override { paused = true; }
    void play_sound() override { paused = false; }
    bool display_object_search_open() const override { return search; }
    // Hands the requests over and leaves the list empty, so each is passed on once even if more
    // frames follow.
    std::vector<SaveRequest> take_save_requests() override { return std::exchange(saves, {}); }
};

// The event that a menu keeps from its opening. Closing the menu delivers it to the player, where
// the tests recognise it by its kind.
PlayerEvent close_event() { return PlayerEvent::mouse_up(1, 2, MouseButton::Right); }

// Runs a menu in frames until it closes; records of the last frame.
struct MenuRun {
    // Declared first, so that the ImGui context exists before the other members and is destroyed
    // after them.
    HeadlessGui gui;
    Events events;
    gui_widgets::Widgets widgets;
    ContextMenu menu;
    explicit MenuRun(std::vector<ContextMenuItem> items) : menu(close_event(), std::move(items)) {}
    // Moves over `r`, presses and releases the primary button: the menu's
    // answer in the frame of the release.
    bool click(const gui_widgets::WidgetRecord& r, bool fullscreen = false, bool smooth = false,
               bool auto_scale = false) {
        bool keep = true;
        // The pointer rests on the entry for one frame before the press, so the entry has already
        // been seen as hovered.
        gui.move(centre(r).x, centre(r).y);
        frame(fullscreen, smooth, auto_scale, "en-US", &keep);
        gui.press();
        frame(fullscreen, smooth, auto_scale, "en-US", &keep);
        // A menu that closed in the frame of the press must not be shown again, and a further call
        // could overwrite its answer.
        if (!keep) return keep;
        frame(fullscreen, smooth, auto_scale, "en-US", &keep);
        return keep;
    }
    std::vector<gui_widgets::WidgetRecord> frame(bool fullscreen = false, bool smooth = false,
                                                 bool auto_scale = false, const char* language = "en-US",
                                                 bool* keep = nullptr) {
        return gui.frame([&](std::vector<gui_widgets::WidgetRecord>& rs) {
            // The records belong to this one frame, so the pointer has to be set anew in each.
            widgets.recorder = &rs;
            bool k = menu.show(language, widgets, events.proxy, fullscreen, smooth, auto_scale);
            // False means that the menu has closed and should not be shown again.
            if (keep) *keep = k;
        });
    }
};

TEST(ContextMenuTest, EntriesInOrder) {
    struct Case {
        std::vector<ContextMenuItem> items;
        bool fullscreen;
        std::vector<std::pair<gui_widgets::WidgetRecord::Kind, std::string>> want;
    };
    using K = gui_widgets::WidgetRecord::Kind;
    // An item is given as caption, enabled, separator before it and checked. "Zoom In" asks for a
    // separator but comes first, so none is drawn. The separator ahead of the desktop entries
    // appears only when the player supplied items, and the full-screen entry brings its own.
    const std::vector<Case> cases = {
        {{},
         false,
         {{K::Checkbox, "Smooth Motion"},
          {K::Checkbox, "Lower resolution when slow"},
          {K::Button, "Report a problem"}}},
        {{{"Zoom In", true, true, false}, {"Quality", true, true, true}},
         false,
         {{K::Button, "Zoom In"},
          {K::Separator, ""},
          {K::Checkbox, "Quality"},
          {K::Separator, ""},
          {K::Checkbox, "Smooth Motion"},
          {K::Checkbox, "Lower resolution when slow"},
          {K::Button, "Report a problem"}}},
        {{{"Play", true, false, false}},
         true,
         {{K::Button, "Play"},
          {K::Separator, ""},
          {K::Checkbox, "Smooth Motion"},
          {K::Checkbox, "Lower resolution when slow"},
          {K::Button, "Report a problem"},
          {K::Separator, ""},
          {K::Button, "Exit Full Screen"}}},
    };
    for (const auto& c : cases) {
        MenuRun run(c.items);
        auto rs = entries(run.frame(c.fullscreen));
        // Checked before the loop, which indexes both lists with the same number.
        ASSERT_EQ(rs.size(), c.want.size());
        for (size_t i = 0; i < rs.size(); ++i) {
            EXPECT_EQ(rs[i].kind, c.want[i].first) << i;
            EXPECT_EQ(rs[i].label, c.want[i].second) << i;
        }
        if (c.fullscreen) {
            EXPECT_EQ(rs.back().shortcut, "F11");
        }
    }
}

TEST(ContextMenuTest, CaptionsAreDrawnUnparsedWithIdsFromTheirIndex) {
    // "##" would cut an ImGui label, and two equal labels would be one item.
    MenuRun run({{"Save##as", true, false, false},
                 {"Same", true, false, false},
                 {"Same", true, false, false},
                 {"100%s", true, false, false}});
    auto rs = run.frame();
    ASSERT_NE(find(rs, "Save##as"), nullptr);
    ASSERT_NE(find(rs, "100%s"), nullptr);
    auto es = entries(rs);
    // Entry 2 is the second "Same". Its event must carry index 2; if the two shared an id, the
    // click could not tell them apart.
    ASSERT_EQ(es[2].label, "Same");
    EXPECT_FALSE(run.click(es[2]));
    auto events = run.events.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, VindleEventKind::ContextMenuItemClicked);
    EXPECT_EQ(events[0].index, 2u);
    // Set for the player's own items; the desktop entries in a later test leave it false.
    EXPECT_TRUE(run.menu.item_chosen);
}

TEST(ContextMenuTest, CheckedDisabledItemIsStillClickable) {
    // Both items are disabled and differ in the check mark alone. The check mark is what makes the
    // second one answer a click.
    MenuRun run({{"Disabled", false, false, false}, {"Checked", false, false, true}});
    auto rs = entries(run.frame());
    EXPECT_FALSE(rs[0].enabled);
    // The disabled button does nothing.
    EXPECT_TRUE(run.click(rs[0]));
    // Takes the events now, so that the next take shows just what the second click sent.
    EXPECT_TRUE(run.events.take().empty());
    EXPECT_FALSE(run.click(rs[1]));
    auto events = run.events.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].index, 1u);
}

TEST(ContextMenuTest, DesktopEntriesSendTheirEvents) {
    struct Case {
        const char* label;
        bool smooth, auto_scale;
        VindleEventKind kind;
        // The flag is the state to switch to, the opposite of the current one: with smooth motion
        // on, the event carries false. Events that aren't toggles leave it false.
        bool flag;
    } cases[] = {
        {"Smooth Motion", true, false, VindleEventKind::ToggleSmoothMotion, false},
        {"Smooth Motion", false, false, VindleEventKind::ToggleSmoothMotion, true},
        {"Lower resolution when slow", false, true, VindleEventKind::ToggleAutoScale, false},
        {"Report a problem", false, false, VindleEventKind::ReportProblem, false},
        {"Exit Full Screen", false, false, VindleEventKind::ExitFullscreen, false},
    };
    for (const auto& c : cases) {
        MenuRun run({{"Item", true, false, false}});
        // Shown as full screen in each case, because the entry for leaving it exists only then.
        auto rs = run.frame(true, c.smooth, c.auto_scale);
        const auto* r = find(rs, c.label);
        ASSERT_NE(r, nullptr) << c.label;
        EXPECT_FALSE(run.click(*r, true, c.smooth, c.auto_scale)) << c.label;
        auto events = run.events.take();
        ASSERT_EQ(events.size(), 1u) << c.label;
        EXPECT_EQ(events[0].kind, c.kind) << c.label;
        EXPECT_EQ(events[0].flag, c.flag) << c.label;
        // These entries act on the desktop, so no item of the player counts as chosen.
        EXPECT_FALSE(run.menu.item_chosen);
    }
}

TEST(ContextMenuTest, EscapeAndOutsideClicksClose) {
    {
        MenuRun run({});
        run.gui.move(100, 100);
        // Starts out false, so the check after the first frame proves that the menu itself
        // answered true.
        bool keep = false;
        run.frame(false, false, false, "en-US", &keep);
        EXPECT_TRUE(keep);
        run.gui.escape();
        run.frame(false, false, false, "en-US", &keep);
        EXPECT_FALSE(keep);
        EXPECT_TRUE(run.events.take().empty());
    }
    // A press with either button outside the menu closes it, in the frame of the press and without
    // waiting for the release.
    for (int button : {0, 1}) {
        MenuRun run({});
        run.gui.move(100, 100);
        bool keep = false;
        run.frame(false, false, false, "en-US", &keep);
        // The menu opened at (100, 100) and extends right and down from there, so (20, 20) lies
        // outside it.
        run.gui.move(20, 20);
        run.gui.press(button);
        run.frame(false, false, false, "en-US", &keep);
        EXPECT_FALSE(keep) << button;
        EXPECT_TRUE(run.events.take().empty());
    }
}

TEST(ContextMenuTest, KeepsItsFirstPositionAndWidth) {
    MenuRun run({{"A caption long enough to be wider than the menu may ever be", true, false, false}});
    run.gui.move(300, 200);
    auto first = run.frame();
    // The menu takes its position from the pointer in its first frame only; if it followed the
    // pointer, the area below would start at (50, 60).
    run.gui.move(50, 60);
    auto second = run.frame();
    const auto* area = find(second, "context-menu");
    ASSERT_NE(area, nullptr);
    EXPECT_FLOAT_EQ(area->min.x, 300);
    EXPECT_FLOAT_EQ(area->min.y, 200);
    // The caption is wider than the limit, so it must be the limit that decides the width.
    EXPECT_LE(area->max.x - area->min.x, CONTEXT_MENU_MAX_WIDTH);
}

TEST(ContextMenuTest, StaysInsideTheScreen) {
    MenuRun run({{"Play", true, false, false}});
    // Ten points from the corner of an 800 by 600 screen, too close for the menu to fit, so it has
    // to be moved back.
    run.gui.move(790, 590);
    // The size of the menu is known only after it has been drawn, so the position is judged after
    // some frames. The half point below allows for rounding.
    run.frame();
    run.frame();
    auto rs = run.frame();
    const auto* area = find(rs, "context-menu");
    ASSERT_NE(area, nullptr);
    EXPECT_LE(area->max.x, 800.5f);
    EXPECT_LE(area->max.y, 600.5f);
}

TEST(ContextMenuTest, HebrewTextsInVisualOrder) {
    MenuRun run({{"whatever the player gave", true, false, false}});
    // A text without a Hebrew translation falls back to English, and a caption in Latin letters
    // alone comes out unchanged.
    auto rs = run.frame(true, false, false, "he-IL");
    EXPECT_NE(find(rs, locale::text("he-IL", "context-menu-exit-fullscreen")), nullptr);
    EXPECT_NE(find(rs, "Smooth Motion"), nullptr);  // en-US only
    EXPECT_NE(find(rs, "whatever the player gave"), nullptr);
}

// The player's captions are shown in visual order for the language of each
// frame, also after the language or a caption changes while the menu is open.
TEST(ContextMenuTest, CaptionsFollowTheLanguageAndTheirText) {
    const std::string hebrew = "\u05E0\u05D2\u05DF";  // a Hebrew word, reversed in a right-to-left paragraph
    const std::string mixed = hebrew + " Flash";
    MenuRun run({{hebrew, true, false, false}, {mixed, true, false, false}});
    const std::string reversed_word = locale::reorder_bidi("he-IL", hebrew);
    // If reordering left the word as it is, the comparisons below would hold even for a menu that
    // doesn't reorder at all.
    ASSERT_NE(reversed_word, hebrew);
    struct Frame {
        // Hebrew twice running shows that a second frame doesn't reverse the text again. The later
        // changes show that a result kept from an earlier language or caption isn't reused.
        const char* language;
        bool change_caption;
    } frames[] = {{"he-IL", false}, {"he-IL", false}, {"en-US", false}, {"he-IL", true}, {"en-US", false}};
    for (const auto& f : frames) {
        // Changes the text in the open menu's own items, without building a new menu.
        if (f.change_caption) run.menu.items[1].caption = "Flash " + hebrew;
        auto es = entries(run.frame(false, false, false, f.language));
        ASSERT_GE(es.size(), 2u);
        for (size_t i = 0; i < 2; ++i)
            EXPECT_EQ(es[i].label, locale::reorder_bidi(f.language, run.menu.items[i].caption))
                << f.language << " " << i;
    }
}

TEST(WidgetsTest, BidiControlsHaveNoWidth) {
    HeadlessGui gui;
    // Text can be measured only with a current font, which ImGui sets when a frame begins.
    gui.frame([](auto&) {
        const std::string plain = "ab";
        for (const char* control : {"\u200E", "\u200F", "\u202A", "\u202B", "\u202C", "\u202D", "\u202E",
                                    "\u2066", "\u2067", "\u2068", "\u2069"}) {
            const std::string marked = std::string("a") + control + "b";
            // Equal widths mean that the control character advances by nothing; with a fallback
            // glyph, "a", control and "b" would be wider than "ab".
            EXPECT_FLOAT_EQ(ImGui::CalcTextSize(marked.c_str()).x, ImGui::CalcTextSize(plain.c_str()).x)
                << marked;
        }
        // Anything else unknown still shows the fallback glyph.
        EXPECT_GT(ImGui::CalcTextSize("a\u2067\u0500b").x, ImGui::CalcTextSize("ab").x);
    });
}

// Runs the whole GUI for a main and an optional side player, each given anew per frame so that a
// test can add, drop or swap them.
struct GuiRun {
    HeadlessGui gui;
    Events events;
    VindleGui vgui{nullptr, events.proxy, nullptr};
    std::vector<gui_widgets::WidgetRecord> frame(GuiPlayer* main, GuiPlayer* side = nullptr,
                                                 double height_offset = 0, bool loading = false) {
        return gui.frame([&](std::vector<gui_widgets::WidgetRecord>& rs) {
            vgui.widgets.recorder = &rs;
            vgui.update(false, main, side, height_offset, loading);
        });
    }
};

TEST(VindleGuiTest, MovieTabs) {
    GuiRun run;
    FakePlayer main;
    // One player: no tab panel.
    auto rs = run.frame(&main);
    EXPECT_EQ(find(rs, "movie-tabs"), nullptr);
    // An entry without a title stands for the main movie and is shown as "Game". Tab indices count
    // from it, so "Third" is 2.
    run.vgui.movie_tabs = {std::nullopt, std::string("Second"), std::string("Third")};
    rs = run.frame(&main);
    const auto* panel = find(rs, "movie-tabs");
    ASSERT_NE(panel, nullptr);
    EXPECT_FLOAT_EQ(panel->max.y - panel->min.y, 24.0f);
    const auto* game = find(rs, "Game");
    ASSERT_NE(game, nullptr);
    EXPECT_TRUE(game->checked);
    const auto* third = find(rs, "Third");
    ASSERT_NE(third, nullptr);
    EXPECT_FALSE(third->checked);
    // A secondary click switches nothing.
    run.gui.move(centre(*third).x, centre(*third).y);
    // One frame with the pointer in place before the press. Pointers into rs stay good because the
    // results of these frames are not stored there.
    run.frame(&main);
    run.gui.press(1);
    run.frame(&main);
    run.frame(&main);
    EXPECT_TRUE(run.events.take().empty());
    // A primary click switches when it is released.
    run.gui.press(0);
    run.frame(&main);
    run.frame(&main);
    auto events = run.events.take();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].kind, VindleEventKind::SelectMovieTab);
    EXPECT_EQ(events[0].index, 2u);
    // Tabs belong to the player that is gone, so both the list and the selected index are reset; a
    // kept index could point past the end of a later list.
    run.vgui.on_player_destroyed();
    EXPECT_TRUE(run.vgui.movie_tabs.empty());
    EXPECT_EQ(run.vgui.current_tab, 0u);
}

TEST(VindleGuiTest, LoadingIndicatorSize) {
    // The size is 8 percent of the height, held between 24 and 56: 100 gives 8 and is raised to
    // 24, 500 gives 40, and 1000 gives 80 and is cut to 56. With a scale of 2 the limits apply to
    // the scaled size, which is then divided by 2 again.
    EXPECT_FLOAT_EQ(loading_indicator_size(100, 1), 24);
    EXPECT_FLOAT_EQ(loading_indicator_size(1000, 1), 56);
    EXPECT_FLOAT_EQ(loading_indicator_size(500, 1), 40);
    EXPECT_FLOAT_EQ(loading_indicator_size(500, 2), 28);  // 80 logical pixels clamp to 56: 28 points
    for (float h : {100.0f, 500.0f, 1000.0f}) {
        GuiRun run;
        run.gui.move(-1, -1);
        HeadlessGui* g = &run.gui;
        (void)g;
        // Changed before the first frame, since ImGui reads the display size when a frame begins.
        ImGui::GetIO().DisplaySize = ImVec2(800, h);
        auto rs = run.frame(nullptr, nullptr, 0, true);
        const auto* spinner = find(rs, "loading");
        ASSERT_NE(spinner, nullptr);
        EXPECT_FLOAT_EQ(spinner->max.x - spinner->min.x, loading_indicator_size(h, 1));
        EXPECT_FLOAT_EQ((spinner->min.y + spinner->max.y) / 2, h / 2);
        // The indicator has to ask for another frame itself, or it would stand still while no
        // input arrives.
        EXPECT_TRUE(run.vgui.repaint_requested);
    }
}

// A menu closes for the player it was opened on. That player gets the stored mouse event either
// way, but its custom items are cleared only when nothing was chosen.
TEST(VindleGuiTest, ClosingTheMenuTellsThePlayer) {
    struct Case {
        bool side_menu;
        bool side_player;
        bool choose_item;
        int main_events, side_events, main_cleared, side_cleared;
    } cases[] = {
        {false, false, false, 1, 0, 1, 0},
        {false, false, true, 1, 0, 0, 0},
        {true, true, false, 0, 1, 0, 1},
        {true, false, false, 0, 0, 0, 0},  // nobody beside: dropped untold
    };
    for (const auto& c : cases) {
        GuiRun run;
        FakePlayer main, side;
        // The last argument says whether the menu belongs to the side movie.
        run.vgui.open_context_menu(ContextMenu(close_event(), {{"Item", true, false, false}}), c.side_menu);
        run.gui.move(100, 100);
        auto rs = run.frame(&main, c.side_player ? &side : nullptr);
        if (c.choose_item) {
            const auto* item = find(rs, "Item");
            ASSERT_NE(item, nullptr);
            // Hover and press take a frame each here; the release falls in the frame after the
            // branches, where Escape takes effect as well.
            run.gui.move(centre(*item).x, centre(*item).y);
            run.frame(&main, c.side_player ? &side : nullptr);
            run.gui.press();
            run.frame(&main, c.side_player ? &side : nullptr);
        } else {
            run.gui.escape();
        }
        run.frame(&main, c.side_player ? &side : nullptr);
        // The menu has to be gone even when there was no player to tell.
        EXPECT_FALSE(run.vgui.context_menu_open());
        EXPECT_EQ(int(main.delivered.size()), c.main_events);
        EXPECT_EQ(int(side.delivered.size()), c.side_events);
        EXPECT_EQ(main.cleared, c.main_cleared);
        EXPECT_EQ(side.cleared, c.side_cleared);
        if (!main.delivered.empty()) {
            EXPECT_EQ(main.delivered[0].kind, PlayerEvent::Kind::MouseUp);
        }
    }
    // No menu: nothing happens.
    GuiRun run;
    FakePlayer main;
    run.vgui.close_context_menu(&main);
    EXPECT_TRUE(main.delivered.empty());
}

// Opening the display object search pauses the movie's sound, and closing it restores what was
// there before: a movie that was already paused must stay so.
TEST(VindleGuiTest, SearchWindowSilencesTheMovie) {
    for (bool paused_before : {false, true}) {
        GuiRun run;
        FakePlayer main;
        main.paused = paused_before;
        run.frame(&main);
        // The debug UI opens or closes the search window while it draws.
        class Toggle final : public GuiPlayer {
        public:
            // Refers to the fake player instead of holding state, so the paused and search flags
            // carry over from one of these objects to the next.
            FakePlayer& p;
            bool to;
            Toggle(FakePlayer& p, bool to) : p(p), to(to) {}
            bool is_fullscreen() const override { return false; }
            void set_fullscreen(bool) override {}
            bool smooth_motion() const override { return false; }
            void handle_event(const PlayerEvent&) override {}
            void clear_custom_menu_items() override {}
            bool sound_paused() const override { return p.paused; }
            void pause_sound() override { p.paused = true; }
            void play_sound() override { p.paused = false; }
            // The change happens in the middle of the GUI's update, so the GUI can notice it only
            // by comparing the search state before and after this call.
            void show_debug_ui() override { p.search = to; }
            bool display_object_search_open() const override { return p.search; }
        };
        main.search = false;
        Toggle open(main, true);
        run.frame(&open);
        EXPECT_TRUE(main.paused);
        Toggle stay(main, true);
        // A frame in which the window just stays open must not remember the sound state again: it
        // would store "paused", and closing would never resume the movie.
        run.frame(&stay);
        EXPECT_TRUE(main.paused);
        Toggle close(main, false);
        run.frame(&close);
        EXPECT_EQ(main.paused, paused_before);
    }
}

TEST(VindleGuiTest, SaveRequestsInOrder) {
    GuiRun run;
    FakePlayer main;
    std::vector<std::string> started;
    // Replaces the real saving with a list of names, so no dialog opens and the order can be
    // compared.
    run.vgui.start_save = [&](SaveRequest r) { started.push_back(r.suggested_name); };
    main.saves = {{"a.txt", {1}}, {"b.txt", {2}}};
    // Both requests must be started within this one frame.
    run.frame(&main);
    EXPECT_EQ(started, (std::vector<std::string>{"a.txt", "b.txt"}));
}

// The renderer notice: centred where asked, padded 14 by 8 points around its
// 15-point English label, on the tooltip layer, and never taking the pointer.
TEST(RendererNoticeTest, CentredPaddedAndNotInteractive) {
    HeadlessGui gui;
    gui_widgets::Widgets widgets;
    auto draw = [&](float opacity) {
        return gui.frame([&](std::vector<gui_widgets::WidgetRecord>& records) {
            widgets.recorder = &records;
            draw_renderer_notice(widgets, ImVec2(400, 250), opacity);
        });
    };
    // The pointer lies right in the middle of the notice, so the check that the mouse isn't
    // captured means something.
    gui.move(400, 250);
    draw(1.0f);  // a new auto-sized window is measured in its first frame
    auto records = draw(1.0f);
    const gui_widgets::WidgetRecord* label = find(records, "Adjusting renderer\xE2\x80\xA6");
    const gui_widgets::WidgetRecord* area = find(records, "renderer-notice");
    ASSERT_NE(label, nullptr);
    ASSERT_NE(area, nullptr);
    // The tolerances allow for ImGui placing windows and text on whole pixels.
    EXPECT_NEAR((area->min.x + area->max.x) / 2, 400, 1.0);
    EXPECT_NEAR((area->min.y + area->max.y) / 2, 250, 1.0);
    EXPECT_NEAR(label->min.x - area->min.x, 14, 0.5);
    EXPECT_NEAR(label->min.y - area->min.y, 8, 0.5);
    EXPECT_NEAR(area->max.x - label->max.x, 14, 1.0);
    EXPECT_NEAR(label->max.y - label->min.y, 15, 1.0);
    EXPECT_FALSE(ImGui::GetIO().WantCaptureMouse);
    // Its window is drawn on the layer above every other window.
    ImGuiWindow* window = ImGui::FindWindowByName("##renderer-notice");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->Flags & ImGuiWindowFlags_Tooltip);
    EXPECT_EQ(window->WindowRounding, 6.0f);
    EXPECT_EQ(window->WindowBorderSize, 0.0f);
    // The fill is black at 150 of 255 times the opacity.
    draw(0.5f);
    EXPECT_TRUE(window->Active);
    // ImGui draws a window's background first, so the first vertex has its fill colour. With
    // nothing drawn the value is 0, which fails the next check. At half opacity the alpha is 150 *
    // 0.5 = 75.
    ImU32 fill = window->DrawList->VtxBuffer.Size > 0 ? window->DrawList->VtxBuffer[0].col : 0;
    EXPECT_NEAR(float((fill >> IM_COL32_A_SHIFT) & 0xFF), 75, 1);
    EXPECT_EQ(fill & 0x00FFFFFFu, 0u);
    // At opacity 0 nothing is drawn.
    records = draw(0.0f);
    EXPECT_EQ(find(records, "renderer-notice"), nullptr);
    // The window object outlives the frame in which it was last drawn, so it can still be asked
    // whether this frame used it.
    EXPECT_FALSE(window->Active);
}

TEST(RedrawRegionsTest, WholePanesAndScaledRegions) {
    HeadlessGui gui;
    std::vector<RedrawPane> panes(2);
    // A pane marked as whole is outlined at its own bounds, without looking at regions or scaling.
    panes[0] = {.min = {0, 24},
                .max = {400, 324},
                .movie_width = 800,
                .movie_height = 600,
                .whole = true,
                .regions = {}};
    // The pane is 400 by 300 for a movie of 200 by 150, a scale of 2. Regions are two corners, not
    // a corner and a size: x runs from 400 + 10 * 2 = 420 to 400 + 30 * 2 = 460, and y from 24 +
    // 20 * 2 = 64 to 24 + 40 * 2 = 104.
    panes[1] = {.min = {400, 24},
                .max = {800, 324},
                .movie_width = 200,
                .movie_height = 150,
                .whole = false,
                .regions = {{10, 20, 30, 40}, {0, 0, 200, 150}}};
    std::vector<std::array<float, 4>> drawn;
    // Drawing needs an open ImGui frame, so the call is made inside one and its result carried out
    // by reference.
    gui.frame([&](std::vector<gui_widgets::WidgetRecord>&) { drawn = draw_redraw_regions(panes); });
    using R = std::array<float, 4>;
    EXPECT_EQ(drawn, (std::vector<R>{{0, 24, 400, 324}, {420, 64, 460, 104}, {400, 24, 800, 324}}));
    // A pane of no size outlines nothing instead of dividing by zero.
    panes = {RedrawPane{.min = {0, 0},
                        .max = {10, 10},
                        .movie_width = 0,
                        .movie_height = 0,
                        .whole = false,
                        .regions = {{0, 0, 1, 1}}}};
    gui.frame([&](std::vector<gui_widgets::WidgetRecord>&) { drawn = draw_redraw_regions(panes); });
    EXPECT_TRUE(drawn.empty());
}

// The GUI's cursor decides only while the GUI wants the pointer. Otherwise a main player comes
// first, and without one the loading state chooses between Progress and Arrow.
TEST(WindowPointerTest, GuiShapeOnlyWhileOverTheGui) {
    using P = PointerShape;
    struct Case {
        bool gui_wants;
        ImGuiMouseCursor cursor;
        bool main_player;
        bool loading;
        // No value means that the window's pointer is left as it is, which differs from asking for
        // an arrow.
        std::optional<P> expected;
    };
    const Case cases[] = {
        {true, ImGuiMouseCursor_Hand, true, false, P::Hand},
        {true, ImGuiMouseCursor_TextInput, true, true, P::Text},
        {true, ImGuiMouseCursor_Arrow, false, true, P::Arrow},
        {true, ImGuiMouseCursor_None, true, false, P::None},
        {true, ImGuiMouseCursor_ResizeEW, false, false, P::ResizeEW},
        {true, ImGuiMouseCursor_NotAllowed, false, false, P::NotAllowed},
        {false, ImGuiMouseCursor_Hand, true, false, std::nullopt},  // the movie's pointer stays
        {false, ImGuiMouseCursor_Arrow, true, true, std::nullopt},
        {false, ImGuiMouseCursor_Arrow, false, true, P::Progress},
        {false, ImGuiMouseCursor_Arrow, false, false, P::Arrow},
    };
    for (const auto& c : cases)
        EXPECT_EQ(window_pointer(c.gui_wants, c.cursor, c.main_player, c.loading), c.expected)
            << c.gui_wants << " " << c.cursor << " " << c.main_player << " " << c.loading;
}

}  // namespace
}  // namespace vindle::desktop::gui
