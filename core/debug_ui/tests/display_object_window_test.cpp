// The display-object window over real AVM1 movies (js2avm1 frame scripts and
// timeline tags): the tabs each kind offers, the Children filter, the texts of
// bounds, colour transforms, frames and focus, and edits made through the
// panels against the same change made by a script.
#include <gtest/gtest.h>
#include <imgui/imgui.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/task.hpp"
#include "core/avm1/player_engine.hpp"
#include "core/avm2/player_engine.hpp"
#include "core/backend/log.hpp"
#include "core/backend/navigator.hpp"
#include "core/debug_ui/debug_ui.hpp"
#include "core/debug_ui/display_object/panels.hpp"
#include "core/debug_ui/display_object/rows.hpp"
#include "core/debug_ui/display_object/text_rows.hpp"
#include "core/debug_ui/tests/headless_gui.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/stage.hpp"
#include "core/display_object/text_layout_context.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"
#include "core/timeline/labels.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle::debug_ui {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace vindle::tests;
using Panel = DisplayObjectWindow::Panel;

// The action bytes js2avm1 makes of `js`.
Bytes compiled(const std::string& js, uint8_t version) {
    // The process id keeps test binaries running side by side apart. Within one process every call
    // reuses the same name, which works because each call removes its file before it returns.
    const fs::path src = fs::temp_directory_path() / ("vindle-dow-" + std::to_string(::getpid()) + ".js");
    // The unnamed stream is destroyed at the end of this statement, so the script is flushed and
    // closed before Python opens it.
    std::ofstream(src) << js;
    const std::string cmd = "python3 " + std::string(VINDLE_SOURCE_DIR) + "/tests/tools/js2avm1 " +
                            src.string() + " --raw --swf " + std::to_string(version);
    Bytes out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        uint8_t buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
        // pclose returns the exit status, so a script the tool rejects fails the test here and
        // prints its source.
        EXPECT_EQ(pclose(p), 0) << js;
    }
    fs::remove(src);
    while (!out.empty() && out.back() == 0) out.pop_back();
    return out;
}

Bytes do_action(const std::string& js, uint8_t version) {
    Bytes body = compiled(js, version);
    // Action code 0 ends an action list. compiled() has stripped the zeros at the end, so exactly
    // one stands here whether or not the tool wrote its own.
    body.push_back(0);
    return tag(tag_codes::DO_ACTION, body);
}

// Collects what the movie traces. The vector is borrowed, so it has to outlive the player that
// owns this backend.
struct Recorder final : LogBackend {
    std::vector<std::string>* traces;
    explicit Recorder(std::vector<std::string>* t) : traces(t) {}
    void avm_trace(std::string_view text) override { traces->emplace_back(text); }
};

// The scene of the tests: the root holds "group" (holding "myhero", drawn),
// "plain", a text field "field", a red square Graphic and "anim", a 5-frame
// clip with the labels "intro" on frame 2 and "b", "a" on frame 4. Each frame
// the root traces the hero's visibility and blend mode and anim's frame.
// `extra` runs at the end of the first frame's script.
Bytes scene_movie(const std::string& extra = "") {
    // Each object gets its content here because the tests depend on it: the hero covers 100 by 50
    // pixels from the origin, which the pick test aims at, and "hello" has five characters, which
    // the focus test counts. Stopping anim holds it on frame 1, so the traced line stays "true
    // normal 1" until a test changes something.
    const std::string js = R"(
var g = _root.createEmptyMovieClip("group", 1);
var h = g.createEmptyMovieClip("myhero", 1);
h.beginFill(0xff0000);
h.moveTo(0, 0); h.lineTo(100, 0); h.lineTo(100, 50); h.lineTo(0, 50); h.lineTo(0, 0);
h.endFill();
_root.createEmptyMovieClip("plain", 2);
_root.createTextField("field", 3, 0, 0, 100, 20);
_root.field.text = "hello";
_root.onEnterFrame = function() {
    trace(_root.group.myhero._visible + " " + _root.group.myhero.blendMode + " " + _root.anim._currentframe);
};
_root.anim.stop();
_root.stop();
)" + extra;
    // A label belongs to the frame that the next show_frame closes. This first one closes an empty
    // frame 1, then "intro" falls on frame 2, frame 3 is bare, "b" and "a" share frame 4 and frame
    // 5 is bare: five show_frame tags for the frame count of 5 given below.
    Bytes sprite = show_frame();
    // The two labels of frame 4 are stored as "b" then "a", against the alphabet, so that a lookup
    // by stored order can be told from one by name.
    for (const Bytes& t : {frame_label("intro"), show_frame(), show_frame(), frame_label("b"),
                           frame_label("a"), show_frame(), show_frame()})
        sprite.insert(sprite.end(), t.begin(), t.end());
    Bytes tags;
    // Definitions come before the placements that use their ids, and the script comes after the
    // placement of anim but before show_frame, so _root.anim already exists when the first frame's
    // script stops it.
    for (const Bytes& t : {define_shape(20, 400, 400), Place2(10).id(20).translate(2000, 0).bytes(),
                           define_sprite(30, 5, sprite), Place2(11).id(30).name("anim").bytes(),
                           do_action(js, 8), show_frame(), end_tag()})
        tags.insert(tags.end(), t.begin(), t.end());
    return swf_file(8, tags);
}

// Runs a movie built in memory in a real player with a debug UI and a headless ImGui context. A
// test calls start() first. It can start a second movie after calling TearDown() itself, provided
// it also resets gui_, traces_ and ui_.
class DisplayObjectWindowTest : public ::testing::Test {
protected:
    // The default limit of a minute keeps a slow machine from cutting ordinary scripts short. Only
    // the test of endless handlers passes a small one.
    void start(const Bytes& movie, std::chrono::nanoseconds script_limit = std::chrono::seconds(60)) {
        // The counter gives each start() its own directory, since one test may start several
        // movies, and the process id separates parallel runs.
        dir_ = fs::temp_directory_path() /
               ("vindle-dow-" + std::to_string(::getpid()) + "-" + std::to_string(n_++));
        fs::create_directories(dir_);
        // As a temporary, the stream closes at the end of the statement, so the movie is complete
        // on disk before the player fetches it.
        std::ofstream(dir_ / "movie.swf", std::ios::binary)
            .write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
        // The AVM1 hooks are the base and install() adds the AVM2 ones to the same object. Both
        // must be in place before the hooks are moved into the builder.
        FrameHooks hooks = vindle::avm1::frame_hooks_with_avm1();
        vindle::avm2::install(hooks);
        player_ = PlayerBuilder()
                      .with_navigator(std::make_unique<NullNavigatorBackend>(dir_, NullSpawner(executor_)))
                      .with_log(std::make_unique<Recorder>(&traces_))
                      .with_hooks(std::move(hooks))
                      .with_autoplay(true)
                      .with_max_execution_duration(script_limit)
                      .build();
        // The UI is shared with the fixture, so tests can queue messages and inspect its windows
        // directly while the player draws it.
        player_->lock()->set_debug_ui(ui_);
        player_->lock()->fetch_root_movie((dir_ / "movie.swf").string(), {}, nullptr);
        // The fetch runs as tasks on executor_, which nothing else drives, so it is drained here
        // to have the movie loaded before the first frame runs.
        executor_->run_until_idle();
        // The root's frame script has to run before the onEnterFrame handler it installs can fire,
        // so one frame would not be enough to reach a settled scene.
        player_->lock()->run_frame();
        player_->lock()->run_frame();
        gui_ = make_headless_gui();
    }
    // Must tolerate being called twice, because some tests call it between two movies and gtest
    // calls it again at the end. Resetting an empty player does nothing and the error_code
    // overload of remove_all does not throw for a directory that is already gone. Only gui_ needs
    // the caller's help.
    void TearDown() override {
        if (gui_ != nullptr) ImGui::DestroyContext(gui_);
        player_.reset();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    void frame() {
        // ImGui keeps its current context in a global, so it is selected anew before each frame.
        ImGui::SetCurrentContext(gui_);
        // A fixed step makes the GUI independent of the real time between calls; ImGui also
        // requires it to be positive.
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        player_->lock()->show_debug_ui(gui_, 0.0);
        ImGui::Render();
    }
    template <class F>
    decltype(auto) in_player(F&& f) {
        // The temporary returned by lock() lives until the callback has returned, so the player
        // stays locked throughout. Callbacks therefore work through the context they are given and
        // do not call run_frame() or in_player() themselves. decltype(auto) hands the callback's
        // result through unchanged.
        return player_->lock()->mutate_with_update_context(std::forward<F>(f));
    }
    // The object at the dotted path under the root ("group.myhero").
    static DisplayObject find(UpdateContext& c, std::string_view path) {
        // An empty path yields the root clip itself. A name that is not found, or a step below an
        // object that has no container, yields a null object and ends the loop.
        DisplayObject o = c.stage->root_clip();
        size_t start = 0;
        while (o && start < path.size()) {
            // On the last part find() returns npos, which min turns into the path's length. For
            // "group.myhero" the first pass takes 0 to 5, the second 6 to 12, and start becomes
            // 13, past the end.
            const size_t dot = std::min(path.find('.', start), path.size());
            const wstr::WString name = wstr::WString::from_utf8(path.substr(start, dot - start));
            o = o->raw_container() ? o->raw_container()->find_by_name(name.as_wstr(), true) : DisplayObject();
            start = dot + 1;
        }
        return o;
    }
    // An empty string stands for "nothing traced", which the time limit test uses as an expected
    // value.
    std::string last_trace() const { return traces_.empty() ? "" : traces_.back(); }
    void run_frame() { player_->lock()->run_frame(); }

    static inline int n_ = 0;
    fs::path dir_;
    // Declared before player_, so it is destroyed later and the Recorder's pointer stays valid for
    // the player's whole life.
    std::vector<std::string> traces_;
    std::shared_ptr<LocalExecutor> executor_ = std::make_shared<LocalExecutor>();
    SharedPlayerRef player_;
    std::shared_ptr<DebugUi> ui_ = std::make_shared<DebugUi>();
    // Owned by the fixture as a raw pointer; null means there is no context to destroy, as when
    // start() was never reached.
    ImGuiContext* gui_ = nullptr;
};

std::vector<std::string> tab_labels(DisplayObject o) {
    std::vector<std::string> out;
    for (const auto& t : display_object_tabs(o)) out.push_back(t.label);
    return out;
}

using Labels = std::vector<std::string>;

TEST_F(DisplayObjectWindowTest, EachKindOffersItsTabs) {
    start(scene_movie());
    // ASSERT_TRUE returns from the lambda only, not from the test, so the checks that need the
    // asserted objects stay inside the same lambda.
    in_player([&](UpdateContext& c) {
        const DisplayObject root = c.stage->root_clip();
        ASSERT_TRUE(root);
        DisplayObject graphic;
        // The Graphic was placed without a name, so find() is no help; it is picked by kind, being
        // the root's only child of that kind.
        for (const DisplayObject& child : root->raw_container()->children())
            if (child.kind() == DisplayObjectKind::Graphic) graphic = child;
        ASSERT_TRUE(graphic);
        EXPECT_EQ(tab_labels(DisplayObject(c.stage)),
                  (Labels{"Position", "Display", "Interactive", "Stage", "Children (1)", "Preview"}));
        // The five are group, plain, field, the Graphic and anim: children made by script and
        // children placed by tags count alike, and the hero, a grandchild, does not.
        EXPECT_EQ(tab_labels(root),
                  (Labels{"Position", "Display", "Interactive", "MovieClip", "Children (5)", "Preview"}));
        EXPECT_EQ(tab_labels(find(c, "group")),
                  (Labels{"Position", "Display", "Interactive", "MovieClip", "Children (1)", "Preview"}));
        // A container without children offers no Children tab.
        EXPECT_EQ(tab_labels(find(c, "plain")),
                  (Labels{"Position", "Display", "Interactive", "MovieClip", "Preview"}));
        EXPECT_EQ(tab_labels(find(c, "field")),
                  (Labels{"Position", "Display", "Interactive", "EditText", "Preview"}));
        EXPECT_EQ(tab_labels(graphic), (Labels{"Position", "Display", "Preview"}));
        // The panel value has to match the label, not the position: a Graphic lacks the
        // Interactive and type tabs, so Preview moves up to index 2.
        EXPECT_EQ(display_object_tabs(graphic)[2].panel, Panel::Preview);
    });
}

TEST_F(DisplayObjectWindowTest, TheChildrenFilterKeepsMatchesAndTheirAncestors) {
    start(scene_movie());
    in_player([&](UpdateContext& c) {
        struct Case {
            const char* search;
            const char* path;
            bool listed;
        };
        // An empty search lists everything. "Hero" lists group through its child myhero, and
        // "roup" shows that a match may start anywhere in the name. The blank in "hero " counts as
        // part of the term, so it finds nothing.
        const Case cases[] = {
            {"", "plain", true},          {"Hero", "group", true}, {"Hero", "group.myhero", true},
            {"Hero", "plain", false},     {"HERO", "anim", false}, {"myh", "group", true},
            {"\xC3\x89", "group", false}, {"roup", "group", true}, {"hero ", "group", false},
        };
        for (const Case& k : cases) {
            // The object is looked up by its exact path, independent of the search term, so a
            // wrong result can only come from the filter.
            const DisplayObject o = find(c, k.path);
            ASSERT_TRUE(o) << k.path;
            EXPECT_EQ(display_object_matches_search(o, display_search_term(k.search).as_wstr()), k.listed)
                << k.search << " " << k.path;
        }
        // A capital E with acute accent is not folded onto the small one.
        find(c, "plain")->set_name(c.gc(), common::AvmString::new_utf8(c.gc(), "caf\xC3\xA9"));
        EXPECT_FALSE(display_object_matches_search(find(c, "caf\xC3\xA9"),
                                                   display_search_term("CAF\xC3\x89").as_wstr()));
        // The ASCII letters still fold when the accented one is equal: "CAF" matches "caf" and the
        // small accented e matches itself.
        EXPECT_TRUE(display_object_matches_search(find(c, "caf\xC3\xA9"),
                                                  display_search_term("CAF\xC3\xA9").as_wstr()));
    });
}

TEST(DisplayObjectTexts, BoundsInPixelsWithTwoDecimals) {
    render::TwipsRect r;
    // A pixel is 20 twips, so 10 becomes 0.50, 30 becomes 1.50, -5 becomes -0.25 and 7 becomes
    // 0.35. The text gives the minimum corner first, x before y.
    r.x_min = swf::Twips(10);
    r.x_max = swf::Twips(30);
    r.y_min = swf::Twips(-5);
    r.y_max = swf::Twips(7);
    EXPECT_EQ(bounds_text(r), "0.50, -0.25 to 1.50, 0.35");
    // The invalid rectangle has no meaningful corners, so the result is an empty optional instead
    // of numbers.
    EXPECT_FALSE(bounds_text(render::invalid_rectangle()));
    render::Matrix m = render::Matrix::identity();
    m.tx = swf::Twips(210);
    EXPECT_EQ(matrix_position_text(m), "10.50, 0.00");
    EXPECT_EQ(matrix_scale_text(m), "1, 1");
    EXPECT_EQ(matrix_rotation_text(m), "0, 0");
    // Position keeps two decimals (210 twips are 10.50), while scale and rotation print the
    // shortest digits that identify the float: 0.1f gives "0.1" and a third gives "0.33333334".
    // Scale reads a and d, rotation b and c.
    m.a = 0.5f;
    m.d = 0.1f;
    EXPECT_EQ(matrix_scale_text(m), "0.5, 0.1");
    m.b = 100.0f;
    m.c = -1.0f / 3.0f;
    EXPECT_EQ(matrix_rotation_text(m), "100, -0.33333334");
}

TEST(DisplayObjectTexts, ColourTransformSummaries) {
    struct Case {
        std::array<int16_t, 8> ct;  // r g b a multiply, r g b a add
        const char* summary;
    };
    // Multipliers are 8.8 fixed point, so 256 is 1, 128 is 0.5 and 64 is 0.25. Channels left at
    // times 1 plus 0 are omitted. Red, green and blue merge into one "C" line only if all three
    // agree; in the last case green differs, so each gets its own line. A multiplier of 0 drops
    // the product and leaves the constant, even if that is 0.
    const Case cases[] = {
        {{256, 256, 256, 256, 0, 0, 0, 0}, "Default"},
        {{128, 128, 128, 256, 0, 0, 0, 0}, "C = C * 0.5"},
        {{256, 256, 256, 128, 0, 0, 0, 0}, "A = A * 0.5"},
        {{256, 256, 256, 256, 10, 0, 0, 0}, "R = R + 10"},
        {{0, 256, 256, 256, 255, 0, 0, 0}, "R = 255"},
        {{0, 256, 256, 256, 0, 0, 0, 0}, "R = 0"},
        {{256, 256, 256, 256, -20, 0, 0, 0}, "R = R + -20"},
        {{64, 256, 256, 256, 5, 0, 0, 0}, "R = R * 0.25 + 5"},
        {{128, 128, 128, 0, 3, 3, 3, 40}, "C = C * 0.5 + 3\nA = 40"},
        {{128, 64, 128, 256, 0, 0, 0, 0}, "R = R * 0.5\nG = G * 0.25\nB = B * 0.5"},
    };
    for (const Case& k : cases) {
        swf::ColorTransform ct;
        ct.r_multiply = swf::Fixed8(k.ct[0]);
        ct.g_multiply = swf::Fixed8(k.ct[1]);
        ct.b_multiply = swf::Fixed8(k.ct[2]);
        ct.a_multiply = swf::Fixed8(k.ct[3]);
        ct.r_add = k.ct[4];
        ct.g_add = k.ct[5];
        ct.b_add = k.ct[6];
        ct.a_add = k.ct[7];
        EXPECT_EQ(color_transform_summary(ct), k.summary);
    }
    // An unchanged channel yields no entry at all; the word "Default" belongs to the summary in
    // which every channel is unchanged.
    EXPECT_FALSE(summary_color_transform_entry('R', swf::Fixed8(256), 0));
}

TEST(DisplayObjectTexts, FocusAndBitmapTexts) {
    // The position counts from 0 and is shown from 1, and the flag adds the star.
    EXPECT_EQ(tab_order_position(0, false), "1.");
    EXPECT_EQ(tab_order_position(2, true), "3.*");
    EXPECT_EQ(focus_highlight_name(FocusHighlight::Visible), "Active, Visible");
    EXPECT_EQ(focus_highlight_name(FocusHighlight::Hidden), "Active, Hidden");
    EXPECT_EQ(focus_highlight_name(FocusHighlight::NoFocus), "Inactive");
    bitmap::DirtyState s;
    EXPECT_EQ(dirty_state_text(s), "Clean");
    // Only the modified states print the region. It stays set while the kind changes from CPU to
    // GPU, so the two texts differ in their prefix alone.
    s.kind = bitmap::DirtyState::Kind::CpuModified;
    s.region = render::PixelRegion{0, 1, 4, 5};
    EXPECT_EQ(dirty_state_text(s), "CPU Modified (0,1 to 4,5)");
    s.kind = bitmap::DirtyState::Kind::GpuModified;
    EXPECT_EQ(dirty_state_text(s), "GPU Modified (0,1 to 4,5)");
}

TEST_F(DisplayObjectWindowTest, FrameRowsAndTheCurrentFrameLabel) {
    start(scene_movie());
    in_player([&](UpdateContext& c) {
        auto anim = find(c, "anim").as<display_object::MovieClip>();
        ASSERT_TRUE(anim);
        EXPECT_EQ(anim->total_frames(), 5);
        struct Case {
            uint16_t current;
            const char* text;
        };
        // The nearest label at or before the frame; of two on one frame, the one stored last.
        for (const Case& k :
             {Case{1, "1"}, Case{2, "2 (intro from frame 2)"}, Case{3, "3 (intro from frame 2)"},
              Case{4, "4 (a from frame 4)"}, Case{5, "5 (a from frame 4)"}}) {
            // The text is derived from the clip's own current frame, so the clip is really moved
            // for each case. The last case leaves it on frame 5, which the checks of the current
            // row below depend on.
            goto_frame_from_ui(c, *anim, k.current, false);
            EXPECT_EQ(current_frame_text(*anim), k.text);
        }
        const auto scenes = display_object::scenes(*anim);
        // The frame's own row names the label stored first.
        EXPECT_EQ(frame_row(*anim, scenes, 4).label, "b");
        // Frame 3 shows the difference between the two texts: its row has no label of its own,
        // while the current frame text above borrows "intro" from frame 2.
        EXPECT_EQ(frame_row(*anim, scenes, 2).label, "intro");
        EXPECT_EQ(frame_row(*anim, scenes, 3).label, "");
        EXPECT_TRUE(frame_row(*anim, scenes, 5).current);
        EXPECT_FALSE(frame_row(*anim, scenes, 4).current);
        EXPECT_FALSE(frame_row(*anim, scenes, 4).has_script);  // AVM1 clips have no AS3 frame scripts
    });
}

// An edit through a panel and the same change made by a script leave the next
// frame alike: the script's own view of the object and the stage picture.
TEST_F(DisplayObjectWindowTest, PanelEditsMatchTheSameChangeByScript) {
    struct Case {
        const char* name;
        std::function<void(UpdateContext&)> edit;
        const char* script;
    };
    // Each edit touches one of the three values that the root traces every frame, so a difference
    // between panel and script shows up in that line.
    const Case cases[] = {
        {"Visible", [](UpdateContext& c) { set_visible_from_ui(c, find(c, "group.myhero"), false); },
         "_root.group.myhero._visible = false;"},
        {"Blend",
         [](UpdateContext& c) { set_blend_mode_from_ui(find(c, "group.myhero"), BlendMode::Multiply); },
         "_root.group.myhero.blendMode = \"multiply\";"},
        {"Goto",
         [](UpdateContext& c) {
             // The final false leaves the clip stopped on the frame it was sent to, which makes
             // gotoAndStop, not gotoAndPlay, the script to compare with.
             goto_frame_from_ui(c, *find(c, "anim").as<display_object::MovieClip>(), 4, false);
         },
         "_root.anim.gotoAndStop(4);"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        start(scene_movie());
        in_player([&](UpdateContext& c) { k.edit(c); });
        run_frame();
        // Copied out now, because the traces are cleared before the scripted movie starts.
        const std::string by_panel = last_trace();
        TearDown();
        // TearDown() leaves this pointing at the destroyed context. Without the reset its next
        // call, by gtest if not by the test, would destroy the context a second time.
        gui_ = nullptr;
        traces_.clear();
        // A fresh UI keeps windows and queued messages of the first movie from reaching the second
        // one.
        ui_ = std::make_shared<DebugUi>();
        start(scene_movie(k.script));
        run_frame();
        EXPECT_EQ(by_panel, last_trace());
        // This is the line of the untouched scene. Without the check, an edit and a script that
        // both did nothing would compare as equal.
        EXPECT_NE(by_panel, "true normal 1");
        TearDown();
        gui_ = nullptr;
        traces_.clear();
        ui_ = std::make_shared<DebugUi>();
    }
}

TEST_F(DisplayObjectWindowTest, VisibleEditHidesTheObjectFromThePick) {
    start(scene_movie());
    const auto hit = [&] {
        return in_player([&](UpdateContext& c) {
            // The point is 40, 20 in pixels, converted at 20 twips each, and lies well inside the
            // 100 by 50 rectangle of the hero, so only visibility can change the answer.
            render::TwipsPoint p{swf::Twips(40 * 20), swf::Twips(20 * 20)};
            ShapeTestFlags flags;
            flags.bits = ShapeTestFlags::SKIP_HIDDEN;
            return find(c, "group.myhero")->hit_test_shape(p, flags);
        });
    };
    // hit_test_shape skips hidden objects only through their own flag; the
    // hero's hit is what the pointer would meet.
    EXPECT_TRUE(hit());
    in_player([&](UpdateContext& c) { set_visible_from_ui(c, find(c, "group.myhero"), false); });
    run_frame();
    EXPECT_FALSE(hit());
    // The script sees the edit too, with the blend mode and anim's frame untouched.
    EXPECT_EQ(last_trace(), "false normal 1");
}

TEST_F(DisplayObjectWindowTest, FocusButtonSelectsAnAvm1FieldsWholeText) {
    start(scene_movie());
    in_player([&](UpdateContext& c) {
        const DisplayObject field = find(c, "field");
        ASSERT_TRUE(field);
        focus_from_ui(c, field);
        EXPECT_EQ(c.focus_tracker->get(c.gc()), field);
        const auto sel = field.as<display_object::EditText>()->selection();
        ASSERT_TRUE(sel);
        EXPECT_EQ(sel->start(), 0u);
        // The end is exclusive: 0 to 5 covers the whole of "hello".
        EXPECT_EQ(sel->end(), 5u);
        // "Clear": nothing has focus.
        focus_from_ui(c, DisplayObject());
        EXPECT_FALSE(c.focus_tracker->get(c.gc()));
    });
}

TEST_F(DisplayObjectWindowTest, TabIndexDragFieldAndTabEnabledGoThroughTheCore) {
    start(scene_movie());
    in_player([&](UpdateContext& c) {
        const DisplayObject plain = find(c, "plain");
        InteractiveObjectBase* base = plain->interactive_base();
        ASSERT_NE(base, nullptr);
        struct Case {
            uint64_t dragged;
            std::optional<int32_t> stored;
        };
        // The widget's value is 64 bits wide, and its low 32 bits are read as a signed index.
        // 0xffffffff is -1, which is stored as "no index"; 0x100000003 loses its upper half and
        // gives 3; 0x80000000 becomes the lowest int32 and is stored as it is, so not every
        // negative value clears the index.
        for (const Case& k : {Case{0, 0}, Case{7, 7}, Case{0xffffffffu, std::nullopt},
                              Case{0x1'0000'0003u, 3}, Case{0x8000'0000u, INT32_MIN}}) {
            set_tab_index_from_ui(plain, k.dragged);
            EXPECT_EQ(base->tab_index, k.stored) << k.dragged;
        }
        // An AVM1 clip's tabEnabled is its script property.
        EXPECT_FALSE(FocusTracker::tab_enabled(c, plain));
        set_tab_enabled_from_ui(c, plain, true);
        EXPECT_TRUE(FocusTracker::tab_enabled(c, plain));
        // The native field stays unset, so the true that the tracker reports can only have come
        // from the script property.
        EXPECT_FALSE(base->tab_enabled.has_value());
    });
}

// Every panel of every kind draws headless, and drawing changes nothing.
TEST_F(DisplayObjectWindowTest, EveryPanelDrawsWithoutChangingTheObject) {
    start(scene_movie());
    // These two are only queued and wait for the UI to handle them, while the five below are
    // opened at once, since they need handles made within an update context.
    ui_->queue_message(Message::plain(Message::Kind::OpenStage));
    ui_->queue_message(Message::plain(Message::Kind::OpenRootMovieClip));
    in_player([&](UpdateContext& c) {
        for (const char* p : {"group", "group.myhero", "field", "anim", "plain"})
            ui_->handle_message(c, Message::open(DisplayObjectHandle(c.gc(), find(c, p))));
    });
    frame();
    // Two queued windows plus five opened directly, all for different objects. An assertion,
    // because with windows missing the loops below would prove less than they seem to.
    ASSERT_EQ(ui_->display_objects().size(), 7u);
    for (Panel p : {Panel::Position, Panel::Display, Panel::Children, Panel::Interactive, Panel::TypeSpecific,
                    Panel::Preview}) {
        // Every window gets every panel, even one that its object offers no tab for, such as
        // Children on the text field, so the drawing code must cope with a panel that does not fit
        // the object.
        for (auto& [h, w] : ui_->display_objects_mut()) {
            w.open_panel = p;
            w.track_current_frame = true;
            // Larger than any frame number, which ends at 65535, so it also tests a request out of
            // range and is easy to recognise in the last check.
            w.scroll_to_row = 70000;
        }
        // Drawn twice because ImGui lays out a frame partly from sizes it measured in the one
        // before.
        frame();
        frame();
    }
    in_player([&](UpdateContext& c) {
        const DisplayObject hero = find(c, "group.myhero");
        EXPECT_TRUE(hero->visible());
        EXPECT_EQ(hero->blend_mode(), BlendMode::Normal);
        EXPECT_EQ(find(c, "anim").as<display_object::MovieClip>()->current_frame(), 1);
        EXPECT_EQ(find(c, "plain")->interactive_base()->tab_index, std::nullopt);
    });
    // The Frame List starts closed: the table, which takes the request, was never built.
    for (const auto& [h, w] : ui_->display_objects()) EXPECT_EQ(w.scroll_to_row, 70000u);
}

// A focus handler or a property setter that never returns ends at the debug
// UI's time limit, counted from the edit; the movie goes on afterwards.
TEST_F(DisplayObjectWindowTest, EndlessHandlersOfEditsEndAtTheTimeLimit) {
    // The extra script sets three traps: a focus handler and a setter for plain that never return,
    // and a setter for group that spins for 100 ms and then traces. The movie's own limit is 300
    // ms, enough for the last one but not for the others.
    start(scene_movie("_root.field.onSetFocus = function() { while (true) {} };"
                      "_root.plain.addProperty(\"tabEnabled\", function() { return false; },"
                      "    function(v) { while (true) {} });"
                      "_root.group.addProperty(\"tabEnabled\", function() { return false; }, function(v) {"
                      "    var t = getTimer(); while (getTimer() - t < 100) {} trace(\"set \" + v); });"),
          std::chrono::milliseconds(300));
    struct Case {
        const char* name;
        std::function<void(UpdateContext&)> edit;
        const char* traced;  // by the edit
    };
    const Case cases[] = {
        {"Focus", [](UpdateContext& c) { focus_from_ui(c, find(c, "field")); }, ""},
        {"Endless setter", [](UpdateContext& c) { set_tab_enabled_from_ui(c, find(c, "plain"), true); }, ""},
        // A setter that needs a third of the limit finishes after a long GUI frame.
        {"Slow setter", [](UpdateContext& c) { set_tab_enabled_from_ui(c, find(c, "group"), true); },
         "set true"},
    };
    for (const Case& k : cases) {
        // Emptied so that the trace checked after the edit can only come from the edit.
        traces_.clear();
        const auto began = std::chrono::steady_clock::now();
        // The sleep of 400 ms exceeds the limit of 300 ms. If time were counted from the start of
        // this callback, the slow setter would be stopped before its trace and "set true" would be
        // missing.
        in_player([&](UpdateContext& c) {
            // The GUI frame has used more than the movie's limit before the edit.
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            k.edit(c);
        });
        // A loose bound for slow machines; it shows that the handler was cut off and did not run
        // on under some much longer limit.
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20)) << k.name;
        EXPECT_EQ(last_trace(), k.traced) << k.name;
        // Cleared again, so the next check sees a line from the frame about to run and not a
        // left-over one.
        traces_.clear();
        run_frame();
        EXPECT_EQ(last_trace(), "true normal 1") << k.name;  // the movie goes on
    }
}

// A clip of 65,535 frames ("long", labelled "end" on its last frame) beside
// the scene movie's contents.
Bytes long_clip_movie() {
    Bytes sprite;
    // The counter is wider than 16 bits on purpose: a uint16_t could never exceed 65535, so the
    // loop would not end.
    for (uint32_t f = 1; f <= 65535; ++f) {
        if (f == 65535) {
            // Inserted before the last show_frame, so the label lands on frame 65535 itself.
            const Bytes l = frame_label("end");
            sprite.insert(sprite.end(), l.begin(), l.end());
        }
        const Bytes s = show_frame();
        sprite.insert(sprite.end(), s.begin(), s.end());
    }
    Bytes tags;
    for (const Bytes& t : {define_sprite(40, 65535, sprite), Place2(1).id(40).name("long").bytes(),
                           do_action("_root.long.stop();", 8), show_frame(), end_tag()})
        tags.insert(tags.end(), t.begin(), t.end());
    return swf_file(8, tags);
}

// The frame table of a 65,535-frame clip: requests beyond the last row scroll to
// it and are taken; "Track current" follows the clip; the last label is listed.
TEST_F(DisplayObjectWindowTest, TheFrameTableOfTheLongestClip) {
    start(long_clip_movie());
    // The sprite's 65,535 frames load over several frames.
    for (int i = 0; i < 500 && !in_player([&](UpdateContext& c) {
                        // False while the clip is absent or still loading. The cap of 500 tries
                        // keeps a load that never finishes from hanging the test.
                        auto clip = find(c, "long").as<display_object::MovieClip>();
                        return clip && clip->shared()->preload_finished();
                    });
         ++i)
        run_frame();
    // This window does not belong to ui_, so nothing but the calls below sets or takes its
    // requests.
    DisplayObjectWindow window;
    auto draw = [&] {
        ImGui::SetCurrentContext(gui_);
        ImGui::NewFrame();
        // A fixed height of 400 pixels shows only a few of the 65,535 rows, so reaching a
        // requested row really needs scrolling.
        ImGui::SetNextWindowSize(ImVec2(600, 400));
        ImGui::Begin("frames");
        in_player([&](UpdateContext& c) {
            show_frame_table(window, c, *find(c, "long").as<display_object::MovieClip>());
        });
        // Has to be read before End(), since it refers to the window that is current at the time.
        const float scroll = ImGui::GetScrollY();
        ImGui::End();
        ImGui::Render();
        return scroll;
    };
    in_player([&](UpdateContext& c) {
        auto clip = find(c, "long").as<display_object::MovieClip>();
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->total_frames(), 65535);
        // 65536 is one past the last frame number, so the range takes in a label on the very last
        // frame.
        const auto labels = display_object::labels_in_range(*clip, 0, 65536);
        ASSERT_EQ(labels.size(), 1u);
        EXPECT_EQ(labels[0].second, 65535);
        EXPECT_EQ(frame_row(*clip, display_object::scenes(*clip), 65535).label, "end");
    });
    // One request beyond the last row, one exactly on it and one below the first frame, which is
    // 1. Each has to be used up by a single draw; a request left standing would scroll the table
    // again on every later frame.
    for (uint32_t request : {70000u, 65535u, 0u}) {
        window.scroll_to_row = request;
        draw();
        EXPECT_FALSE(window.scroll_to_row) << request;  // taken by the table
    }
    window.track_current_frame = true;
    in_player([&](UpdateContext& c) {
        goto_frame_from_ui(c, *find(c, "long").as<display_object::MovieClip>(), 40000, false);
    });
    // Several draws with tracking on give the table time to follow the clip; the check after them
    // confirms that following only reads the frame and does not move the clip.
    for (int i = 0; i < 3; ++i) draw();
    EXPECT_EQ(in_player([&](UpdateContext& c) {
                  return find(c, "long").as<display_object::MovieClip>()->current_frame();
              }),
              40000);
}

// ---- the Text panel

std::string python_json(const std::string& utf8) {
    const fs::path in = fs::temp_directory_path() / ("vindle-dow-json-" + std::to_string(::getpid()));
    // The text goes through a file and not the command line, so quotes, backslashes and control
    // characters in it never meet the shell.
    std::ofstream(in, std::ios::binary) << utf8;
    const std::string cmd =
        "python3 -c \"import json,sys; sys.stdout.write(json.dumps(open(sys.argv[1], "
        "encoding='utf-8', newline='').read(), ensure_ascii=False))\" " +
        in.string();
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    fs::remove(in);
    return out;
}

TEST(TextPanelTexts, JsonQuotingMatchesPython) {
    for (const char* piece :
         {"", "plain", "say \"hi\"", "back\\slash", "tab\there", "two\nlines\r\n", "\x01\x1f\x7f", "\b\f",
          "caf\xC3\xA9 \xE2\x80\xA2 \xF0\x9F\x98\x80", "</script>"}) {
        const wstr::WString w = wstr::WString::from_utf8(piece);
        EXPECT_EQ(json_quote(w.as_wstr()), python_json(piece)) << piece;
    }
    const wstr::WString text = wstr::WString::from_utf8("hello");
    // The range is half open: 1 to 3 of "hello" is "el". An end beyond the text gives an empty
    // string and is not clamped to "lo", and a reversed range is empty as well.
    EXPECT_EQ(json_piece(text.as_wstr(), 1, 3), "\"el\"");
    EXPECT_EQ(json_piece(text.as_wstr(), 3, 9), "\"\"");  // out of range
    EXPECT_EQ(json_piece(text.as_wstr(), 4, 2), "\"\"");
}

TEST(TextPanelTexts, LineAndBoxTitlesAndRanges) {
    // Six characters, with the quote at index 2 and the line break at 4, so the range 0 to 5
    // includes the break and the title must escape both.
    const wstr::WString text = wstr::WString::from_utf8("ab\"c\nd");
    struct Case {
        size_t index, start, end;
        const char* title;
    };
    // The index is padded to two digits but never cut, as 100 shows. The last case ends at 40, far
    // beyond the text, and yields an empty quote.
    for (const Case& k : {Case{7, 0, 5, "Line 07 (\"ab\\\"c\\n\")"}, Case{11, 5, 6, "Line 11 (\"d\")"},
                          Case{100, 6, 6, "Line 100 (\"\")"}, Case{0, 4, 40, "Line 00 (\"\")"}}) {
        html::LayoutLine line;
        line.index = k.index;
        line.start = k.start;
        line.end = k.end;
        EXPECT_EQ(layout_line_title(line, text.as_wstr()), k.title);
    }
    html::LayoutBox box;
    box.content.kind = html::LayoutContent::Kind::Text;
    box.content.start = 0;
    box.content.end = 2;
    EXPECT_EQ(layout_box_title(box, 0, text.as_wstr()), "Text box 00 (\"ab\")");
    EXPECT_EQ(layout_box_range(box), "0\u20132");
    // The kind decides which fields count. Start and end still hold 0 and 2 here, yet the title
    // quotes nothing and the range is taken from the single position, given as both ends.
    box.content.kind = html::LayoutContent::Kind::Bullet;
    box.content.position = 12;
    EXPECT_EQ(layout_box_title(box, 1, text.as_wstr()), "Bullet box 01 (\"\")");
    EXPECT_EQ(layout_box_range(box), "12\u201312");
    box.content.kind = html::LayoutContent::Kind::Drawing;
    EXPECT_EQ(layout_box_title(box, 2, text.as_wstr()), "Drawing box 02 (\"\")");
    // The size is in twips, so 2410 and 280 become 120.50 and 14.00, whereas the scroll limits
    // below are already in pixels and keep no needless decimals.
    EXPECT_EQ(text_size_text({2410, 280}), "120.50, 14.00");
    EXPECT_EQ(hscroll_max_text(12.5), "(max 12.5px)");
    EXPECT_EQ(hscroll_max_text(0), "(max 0px)");
}

TEST(TextPanelTexts, SelectionsAndColours) {
    EXPECT_FALSE(selection_text(std::nullopt));
    // Equal ends are a caret and print as one number. The next selection runs backwards from 9 to
    // 3 and is shown in ascending order.
    EXPECT_EQ(selection_text(TextSelection{5, 5, {}}), "5");
    EXPECT_EQ(selection_text(TextSelection{9, 3, {}}), "3 - 9");
    struct Case {
        swf::Color color;
        std::array<uint8_t, 4> shown;
    };
    // Each channel is multiplied by alpha over 255 and rounded: with alpha 128, 255 gives 128 and
    // 100 gives 50. Alpha 0 turns every colour into four zeros, so the colour cannot be recovered
    // from the result.
    for (const Case& k :
         {Case{{10, 20, 30, 255}, {10, 20, 30, 255}}, Case{{10, 20, 30, 0}, {0, 0, 0, 0}},
          Case{{255, 0, 100, 128}, {128, 0, 50, 128}}, Case{{255, 255, 255, 1}, {1, 1, 1, 1}}}) {
        EXPECT_EQ(premultiplied(k.color), k.shown);
    }
    // The way back has to round as well: 50 * 255 / 128 is about 99.6, which must become 100 and
    // not 99.
    const swf::Color back = unpremultiplied({128, 0, 50, 128});
    EXPECT_EQ((std::array<uint8_t, 4>{back.r, back.g, back.b, back.a}),
              (std::array<uint8_t, 4>{255, 0, 100, 128}));
}

TEST_F(DisplayObjectWindowTest, SpansListTheDisplayedTextOfAPasswordField) {
    start(scene_movie("_root.field.password = true; _root.field.text = \"secret\";"));
    in_player([&](UpdateContext& c) {
        auto field = find(c, "field").as<display_object::EditText>();
        ASSERT_TRUE(field);
        const auto rows = span_rows(*field);
        // The whole text shares one format, so there is a single span.
        ASSERT_EQ(rows.size(), 1u);
        // The range is followed by the length in brackets; "secret" has six characters and the row
        // shows six stars, never the text itself.
        EXPECT_EQ(rows[0].range, "0\u20136 (6)");
        EXPECT_EQ(rows[0].text, "******");
    });
}

// Negative limits stay stored; input takes any limit up to 0 as none.
TEST_F(DisplayObjectWindowTest, MaxCharsUpToZeroIsNoLimit) {
    start(scene_movie("_root.field.type = \"input\";"));
    struct Case {
        int32_t max_chars;
        const char* after;
    };
    // Starting from "hello", a limit of 6 leaves room for one of the three typed letters and a
    // limit of 5 for none, while 0 and -5 let all three in.
    for (const Case& k : {Case{0, "helloabc"}, Case{-5, "helloabc"}, Case{6, "helloa"}, Case{5, "hello"}}) {
        in_player([&](UpdateContext& c) {
            auto field = find(c, "field").as<display_object::EditText>();
            ASSERT_TRUE(field);
            html::LibraryLayoutContext layout = display_object::update_layout_context(c);
            // The cases share one field, so the text is put back before each of them.
            field->set_text(layout, wstr::WString::from_utf8("hello").as_wstr());
            field->set_max_chars(k.max_chars);
            // An empty selection at index 5 places the caret after "hello", so the typed letters
            // are appended.
            field->set_selection(TextSelection{5, 5, {}});
            field->text_input(c, std::string_view("abc"));
            EXPECT_EQ(field->text().to_utf8(), k.after) << k.max_chars;
            EXPECT_EQ(field->max_chars(), k.max_chars);
        });
    }
}

// Showing every section of the Text panel leaves the field as it was.
TEST_F(DisplayObjectWindowTest, ShowingTheTextPanelChangesNothing) {
    // The values are picked to differ from the defaults: a negative limit, a scrolled position in
    // a text of three lines and a restriction. A panel that wrote a clamped or default value back
    // while drawing would be caught.
    start(scene_movie(
        "_root.field.maxChars = -3; _root.field.multiline = true; _root.field.text = \"a\\nb\\nc\";"
        "_root.field.scroll = 3; _root.field.restrict = \"a-z\";"));
    struct State {
        uint32_t scroll;
        double hscroll;
        int32_t max_chars;
        std::string text, html;
        bool restricted;
        // The defaulted operator compares every member, so a field added to State is checked
        // without further work.
        bool operator==(const State&) const = default;
    };
    auto state = [&] {
        return in_player([&](UpdateContext& c) {
            auto f = find(c, "field").as<display_object::EditText>();
            return State{f->scroll(),
                         f->hscroll(),
                         f->max_chars(),
                         f->text().to_utf8(),
                         f->html_text().to_utf8(),
                         f->restrict().value().has_value()};
        });
    };
    const State before = state();
    // Confirms that the script's negative limit was really stored; otherwise an unchanged value
    // afterwards would say little about clamping.
    EXPECT_EQ(before.max_chars, -3);
    in_player([&](UpdateContext& c) {
        ui_->handle_message(c, Message::open(DisplayObjectHandle(c.gc(), find(c, "field"))));
    });
    // One window is open, the field's; its type panel is the EditText one, where the text sections
    // are drawn.
    for (auto& [h, w] : ui_->display_objects_mut()) w.open_panel = Panel::TypeSpecific;
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(state(), before);
    // With the HTML section closed the editor follows the field.
    for (const auto& [h, w] : ui_->display_objects()) EXPECT_EQ(w.html_text, before.html);
}

}  // namespace
}  // namespace vindle::debug_ui
