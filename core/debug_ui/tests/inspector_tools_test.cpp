// The display-object picker, the preview snapshot and the font window over
// real players: Haxe movies loaded headless, ImGui frames without a window.
#include <gtest/gtest.h>
#include <imgui/imgui.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "core/avm1/player_engine.hpp"
#include "core/avm2/player_engine.hpp"
#include "core/backend/navigator.hpp"
#include "core/bitmap/bitmap_data.hpp"
#include "core/debug_ui/debug_ui.hpp"
#include "core/debug_ui/display_object/preview/preview.hpp"
#include "core/debug_ui/names.hpp"
#include "core/debug_ui/tests/headless_gui.hpp"
#include "core/debug_ui/tests/test_files.hpp"
#include "core/display_object/stage.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"
#include "render/backend/null.hpp"
#include "render/software/backend.hpp"

namespace vindle::debug_ui {
namespace {

using test_files::read_file;
using test_files::run_command;
using test_files::TempDir;
using test_files::write_file;

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// `source` as Main.hx compiled by Haxe into an AS3 movie (empty when haxe failed).
Bytes compile_haxe(const std::string& source, const std::string& extra = "") {
    TempDir dir;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // haxe reads the file.
    std::ofstream(dir.path / "Main.hx") << source;
    const fs::path out = dir.path / "movie.swf";
    // Haxe looks for Main in the directory the command changes to. The command's result is not
    // examined, so a failed compile shows up as empty bytes from read_file. `extra` is pasted into
    // the shell line as it is and may hold several flags.
    run_command("cd " + dir.path.string() + " && haxe -swf " + out.string() +
                " -swf-version 10 -swf-header 400:300:30:FFFFFF -D dontWaitStage " + extra +
                " -main Main 2>&1");
    // The bytes are read into the return value before `dir` is destroyed.
    return read_file(out);
}

// Named sprites stacked under (60, 60): "outer" holds "inner", a hidden clip
// with a child, a clip whose mouse is off with a child, and a shape; "far"
// lies elsewhere; "stack" holds ten children over one spot, so twelve objects
// are found there.
constexpr const char* PICKER_HX = R"(import flash.display.Sprite;
import flash.display.Shape;
class Main {
    static function box(parent:flash.display.DisplayObjectContainer, name:String, x:Int, y:Int, w:Int, h:Int):Sprite {
        var s = new Sprite();
        s.name = name;
        s.graphics.beginFill(0x3366cc);
        s.graphics.drawRect(x, y, w, h);
        parent.addChild(s);
        return s;
    }
    static function main() {
        var root = flash.Lib.current;
        var outer = box(root, "outer", 0, 0, 200, 200);
        box(outer, "inner", 50, 50, 50, 50);
        var hidden = box(outer, "hidden", 0, 0, 100, 100);
        hidden.visible = false;
        box(hidden, "hiddenChild", 0, 0, 100, 100);
        var deaf = box(outer, "deaf", 40, 40, 40, 40);
        deaf.mouseEnabled = false;
        box(deaf, "deafChild", 40, 40, 40, 40);
        var shape = new Shape();
        shape.name = "shape";
        shape.graphics.beginFill(0xcc3333);
        shape.graphics.drawRect(0, 0, 120, 120);
        outer.addChild(shape);
        box(root, "far", 300, 200, 10, 10);
        var stack = box(root, "stack", 250, 0, 40, 40);
        for (i in 0...10) box(stack, "c" + i, 250, 0, 40, 40);
    }
}
)";

// Compiled on the first call and then shared by the tests that use it. An empty result is kept
// too, so after a failed compile each of those tests stops at REQUIRE_MOVIE without running haxe
// again.
const Bytes& picker_movie() {
    static const Bytes bytes = compile_haxe(PICKER_HX);
    return bytes;
}

// A test first checks its movie, then calls start(), which creates player_ and gui_; frame() and
// in_player() dereference player_ and need it to exist. After that a test either works inside the
// player through in_player() or drives whole GUI frames through frame(). The DebugUi is shared
// with the player, so a test can queue messages and read window state from outside.
class InspectorPlayer : public ::testing::Test {
protected:
    // The software renderer draws inline; the null renderer draws nothing.
    static std::unique_ptr<render::RenderBackend> renderer(bool software) {
        // The size the renderer is created with; start() gives the player another viewport before
        // it loads the movie.
        const render::ViewportDimensions viewport{550, 400, 1.0};
        if (software)
            return std::make_unique<render_software::SoftwareRenderBackend>(
                viewport, render_software::BackendOptions{.worker = false});
        return std::make_unique<render::NullRenderer>(viewport);
    }
    // Brings a movie to a state the debug windows can inspect. The order matters: the file must be
    // on disk before it is fetched, the DebugUi and viewport are set before loading, and the load
    // has to finish before frames are run. Tests that take snapshots pass software = true, since
    // they need real pixels.
    void start(const Bytes& movie, int frames = 2, bool software = false) {
        write_file(dir_.path / "movie.swf", movie);
        // Both script engines put their hooks into this one object, which is then moved into the
        // builder, so the installing has to come first.
        FrameHooks hooks = vindle::avm1::frame_hooks_with_avm1();
        vindle::avm2::install(hooks);
        player_ =
            PlayerBuilder()
                .with_navigator(std::make_unique<NullNavigatorBackend>(dir_.path, NullSpawner(executor_)))
                .with_hooks(std::move(hooks))
                .with_autoplay(true)
                .with_renderer(renderer(software))
                .build();
        player_->lock()->set_debug_ui(ui_);
        // The factor of two holds for the 400 x 300 movies; the 550 x 400 preview movie gets
        // another ratio, and its tests work in the object's own space.
        player_->lock()->set_viewport_dimensions(800, 600, 1.0);  // twice the stage: the view matrix scales
        player_->lock()->fetch_root_movie((dir_.path / "movie.swf").string(), {}, nullptr);
        // The navigator's spawner was built on this executor, so running it until idle lets the
        // fetch started above finish. Running frames first would advance a player whose movie has
        // not arrived.
        executor_->run_until_idle();
        for (int i = 0; i < frames; ++i) player_->lock()->run_frame();

        gui_ = make_headless_gui();
    }
    // gtest calls this even when the body ended early, so gui_ is still null if a test failed or
    // was skipped before start().
    void TearDown() override {
        // ImGui::CreateContext makes a new context current only when there is none, and destroying
        // the current one clears it. That lets the next test's make_headless_gui configure its own
        // context through GetIO().
        if (gui_ != nullptr) ImGui::DestroyContext(gui_);
        // The player goes first, while the executor, the DebugUi and the directory it was built
        // with are still alive as members.
        player_.reset();
    }
    // One GUI frame with the debug windows; `before` feeds input first.
    void frame(const std::function<void(ImGuiIO&)>& before = {}) {
        // ImGui calls act on one global current context, so it is selected before GetIO().
        ImGui::SetCurrentContext(gui_);
        ImGuiIO& io = ImGui::GetIO();
        // ImGui asserts a positive time step in NewFrame() after the first frame, and with no
        // window nothing else supplies one.
        io.DeltaTime = 1.0f / 60.0f;
        // Input has to be in place before NewFrame(), which compares it with the previous frame to
        // work out presses and releases. Values written to io stay for later frames until they are
        // changed.
        if (before) before(io);
        ImGui::NewFrame();
        player_->lock()->show_debug_ui(gui_, movie_offset_);
        // Closes the frame, so that the next NewFrame() is legal. The draw data is not looked at;
        // tests check the state of the windows instead.
        ImGui::Render();
    }
    // Runs `f` with an UpdateContext while the player's lock is held, and hands its result back,
    // so a test can return a matrix or a string. An ASSERT inside such a lambda leaves the lambda
    // alone: the test body goes on after the call.
    template <class F>
    decltype(auto) in_player(F&& f) {
        return player_->lock()->mutate_with_update_context(std::forward<F>(f));
    }

    // Declared first and therefore destroyed last, after the members that may use files in it.
    TempDir dir_;
    std::shared_ptr<LocalExecutor> executor_ = std::make_shared<LocalExecutor>();
    SharedPlayerRef player_;
    // The same object the player holds, so changes made here are seen by the next show_debug_ui().
    std::shared_ptr<DebugUi> ui_ = std::make_shared<DebugUi>();
    ImGuiContext* gui_ = nullptr;
    // Passed to show_debug_ui() as the movie's offset in the window. It stays 0 here, so pointer
    // positions need no correction; offsets are checked on their own in
    // PointerPositionsBecomeStagePoints.
    double movie_offset_ = 0.0;
};

// A macro and not a function because GTEST_FAIL() returns from the function it stands in, which
// must be the test body. The do/while makes it a single statement that takes a semicolon.
#define REQUIRE_MOVIE(bytes)                                       \
    do {                                                           \
        if ((bytes).empty()) GTEST_FAIL() << "haxe made no movie"; \
    } while (false)

// ---- the picker

// The instance name, or the kind name of an unnamed object.
std::string short_name(DisplayObject object) {
    if (auto name = object->name()) return name->to_utf8();
    return summary_label(object);
}

// A found tree as text: name[children,...], roots separated by commas.
std::string tree_text(const gc::Mutation& mc, const std::vector<DisplayObjectTree>& trees) {
    // Children are written depth first in the order they are stored, so the text checks nesting
    // and order at once: a root with children a and b, where a holds c, gives "root1[a[c],b]". No
    // trees give an empty string, which is what the empty stage case expects.
    std::string out;
    for (size_t i = 0; i < trees.size(); ++i) {
        if (i > 0) out += ",";
        // The tree holds handles, so the object has to be fetched through the mutation context
        // before its name can be read.
        out += short_name(trees[i].object.fetch(mc));
        if (!trees[i].children.empty()) out += "[" + tree_text(mc, trees[i].children) + "]";
    }
    return out;
}

// The root clip of a Haxe movie is named "root1".
TEST_F(InspectorPlayer, PickerTreesFollowTheHiddenAndMouseEnabledSwitches) {
    REQUIRE_MOVIE(picker_movie());
    start(picker_movie());
    struct Case {
        // Kept in pixels for reading against the movie source; multiplied by 20 into twips where
        // the search is made, so 60 becomes 1200.
        int x, y;  // stage pixels
        bool include_hidden, only_mouse_enabled;
        const char* tree;
    };
    // At (60, 60) inner spans 50 to 100, deaf 40 to 80, the shape 0 to 120 and outer 0 to 200, so
    // all overlap, while far and stack lie to the right. At (120, 120) inner, deaf and hidden have
    // ended, which leaves the shape in outer. (305, 205) is inside far, which covers 300 to 310 by
    // 200 to 210.
    const Case cases[] = {
        {60, 60, false, false, "root1[outer[inner,deaf[deafChild],shape]]"},
        {60, 60, true, false, "root1[outer[inner,hidden[hiddenChild],deaf[deafChild],shape]]"},
        // Shapes are never candidates; a clip whose mouse is off is walked
        // through, so its child hangs from the nearest found ancestor.
        {60, 60, false, true, "root1[outer[inner,deafChild]]"},
        {60, 60, true, true, "root1[outer[inner,hidden[hiddenChild],deafChild]]"},
        // Edges count as inside: outer ends at 200, the shape at 120, inner at 100.
        {200, 200, false, false, "root1[outer]"},
        {120, 120, false, false, "root1[outer[shape]]"},
        {100, 100, true, false, "root1[outer[inner,hidden[hiddenChild],shape]]"},
        {305, 205, false, false, "root1[far]"},
        {380, 290, false, false, ""},  // empty stage
    };
    in_player([&](UpdateContext& c) {
        for (const Case& k : cases) {
            // A new picker for each case, so no results or highlights carry over from the case
            // before.
            DisplayObjectSearchWindow picker;
            picker.include_hidden = k.include_hidden;
            picker.only_mouse_enabled = k.only_mouse_enabled;
            picker.search_at(c, {swf::Twips(k.x * 20), swf::Twips(k.y * 20)});
            EXPECT_EQ(tree_text(c.gc(), picker.results), k.tree)
                << k.x << "," << k.y << " hidden " << k.include_hidden << " mouse " << k.only_mouse_enabled;
            // Every found object has a highlight, and nothing else has.
            size_t found = 0;
            // A std::function because the lambda has to call itself by name, which an `auto`
            // lambda cannot do.
            std::function<void(const std::vector<DisplayObjectTree>&)> count =
                [&](const std::vector<DisplayObjectTree>& trees) {
                    for (const DisplayObjectTree& t : trees) {
                        ++found;
                        EXPECT_TRUE(picker.highlights.contains(t.object));
                        count(t.children);
                    }
                };
            count(picker.results);
            // The lookups above show that no found object lacks a highlight. Equal counts add that
            // there are no extra ones, and that no object appears twice in the tree, since a
            // repeated key would make the map smaller than `found`.
            EXPECT_EQ(picker.highlights.size(), found);
        }
    });
}

// Clips nested under scales, rotations and fractional positions, where the
// matrix to the stage rounds its translation differently when it is
// multiplied from the object up than from the stage down.
constexpr const char* SKEWED_HX = R"(import flash.display.Sprite;
class Main {
    static function box(parent:flash.display.DisplayObjectContainer, name:String, x:Float, y:Float,
                        sx:Float, sy:Float, r:Float):Sprite {
        var s = new Sprite();
        s.name = name;
        s.x = x; s.y = y; s.scaleX = sx; s.scaleY = sy; s.rotation = r;
        s.graphics.beginFill(0x3366cc);
        s.graphics.drawRect(3.35, 5.15, 47.05, 29.95);
        parent.addChild(s);
        return s;
    }
    static function main() {
        var a = box(flash.Lib.current, "a", 10.35, 7.15, 0.37, 1.7, 0);
        var b = box(a, "b", 33.35, 1.05, 2.9, 0.31, 17);
        var c = box(b, "c", 5.55, 11.45, 1.3, 0.77, 33);
        box(c, "d", 0.35, 3.65, 0.61, 1.9, -21);
        box(b, "e", 17.15, 2.25, 0.45, 2.2, 71);
    }
}
)";

// Every debug outline's edge (as the outlines draw it) is found by the
// picker, and one twip past it is not: the pick and the outlines round alike.
TEST_F(InspectorPlayer, AnOutlinesEdgeIsInsideThePickAndOneTwipPastItIsNot) {
    static const Bytes movie = compile_haxe(SKEWED_HX);
    REQUIRE_MOVIE(movie);
    start(movie);
    in_player([&](UpdateContext& c) {
        std::vector<DisplayObject> objects;
        // Lists the parent before its children. raw_container() is null for an object that cannot
        // have children, which ends the recursion.
        std::function<void(DisplayObject)> collect = [&](DisplayObject o) {
            objects.push_back(o);
            if (const ChildContainer* children = o->raw_container())
                for (const DisplayObject& child : children->children()) collect(child);
        };
        collect(c.stage->root_clip());
        // The root clip and the clips a to e.
        ASSERT_EQ(objects.size(), 6u);
        size_t rounded_apart = 0;
        for (const DisplayObject& o : objects) {
            const render::TwipsRect b = picker_bounds(o);
            ASSERT_FALSE(render::is_invalid(b)) << short_name(o);
            // Counts the objects whose picked bounds differ from those made with the whole
            // local-to-global matrix. If none did, the edge checks below would pass with either
            // way of rounding and prove nothing.
            if (b != o->bounds_with_transform(o->local_to_global_matrix_without_own_scroll_rect()))
                ++rounded_apart;
            // Each edge is probed at its middle, so that one coordinate sits on the limit while
            // the other is well inside. For bounds of 200 to 400 by 100 to 300 the left edge is
            // tried at (200, 200), which must hit, and then at (199, 200), which must miss.
            const int32_t mx = (b.x_min.get() + b.x_max.get()) / 2, my = (b.y_min.get() + b.y_max.get()) / 2;
            struct Edge {
                int32_t x, y, out_x, out_y;
            };
            for (const Edge& e : {Edge{b.x_min.get(), my, -1, 0}, Edge{b.x_max.get(), my, 1, 0},
                                  Edge{mx, b.y_min.get(), 0, -1}, Edge{mx, b.y_max.get(), 0, 1}}) {
                DisplayObjectSearchWindow picker;
                const DisplayObjectHandle handle(c.gc(), o);
                picker.search_at(c, {swf::Twips(e.x), swf::Twips(e.y)});
                EXPECT_TRUE(picker.highlights.contains(handle))
                    << short_name(o) << " at " << e.x << "," << e.y;
                // The same picker searches again, so the miss also depends on search_at()
                // replacing the highlights of the search before.
                picker.search_at(c, {swf::Twips(e.x + e.out_x), swf::Twips(e.y + e.out_y)});
                EXPECT_FALSE(picker.highlights.contains(handle))
                    << short_name(o) << " past " << e.x << "," << e.y;
            }
        }
        // The scene is one where the two orders of multiplying round apart.
        EXPECT_GT(rounded_apart, 0u);
    });
}

TEST_F(InspectorPlayer, PickerColoursFollowTheOrderOfFindingAndRepeatAfterTen) {
    REQUIRE_MOVIE(picker_movie());
    start(picker_movie());
    in_player([&](UpdateContext& c) {
        DisplayObjectSearchWindow picker;
        // Pixel (260, 10) is inside the stack, which covers 250 to 290 by 0 to 40, and to the
        // right of outer, which ends at 200.
        picker.search_at(c, {swf::Twips(260 * 20), swf::Twips(10 * 20)});
        ASSERT_EQ(tree_text(c.gc(), picker.results), "root1[stack[c0,c1,c2,c3,c4,c5,c6,c7,c8,c9]]");
        // Lists the found objects parent first: root1, stack, then c0 to c9. The pointers lead
        // into picker.results, so the picker must not search again while they are in use.
        std::vector<const DisplayObjectTree*> order{&picker.results[0], &picker.results[0].children[0]};
        for (const DisplayObjectTree& t : picker.results[0].children[0].children) order.push_back(&t);
        ASSERT_EQ(order.size(), 12u);
        for (size_t i = 0; i < order.size(); ++i) {
            // The palette wraps after ten: index 9 is c7, index 10 (c8) takes entry 0 and index 11
            // (c9) takes entry 1.
            const auto& entry = DEBUG_RECT_COLORS[i % 10];
            EXPECT_EQ(order[i]->color, entry) << i;
            EXPECT_EQ(picker.highlights.at(order[i]->object), outline_color(entry)) << i;
        }
        // The eleventh found (c8) is coloured as the first.
        EXPECT_EQ(order[10]->color, DEBUG_RECT_COLORS[0]);
        // The loop above compares highlights with outline_color() itself, so a change in that
        // conversion would go unnoticed there. These two literal results pin it down.
        EXPECT_EQ(outline_color(DEBUG_RECT_COLORS[0]), (swf::Color{0, 99, 0, 255}));
        EXPECT_EQ(outline_color(DEBUG_RECT_COLORS[8]), (swf::Color{99, 147, 237, 255}));
    });
}

TEST_F(InspectorPlayer, PointerPositionsBecomeStagePoints) {
    struct Case {
        float x, y, ppp;
        double offset;
        int32_t tx, ty;
    };
    // Coordinates are multiplied by ppp and then by 20: x = 10 gives 200 twips at ppp 1 and 400 at
    // ppp 2. The offset is taken from y alone: 20 - 25 = -5 pixels, or -100 twips, so a point over
    // the menu bar comes out negative. Values beyond the int32 range are clamped at its ends and
    // do not wrap.
    const Case cases[] = {
        {10.0f, 20.0f, 1.0f, 0.0, 200, 400},
        {10.0f, 20.0f, 2.0f, 0.0, 400, 800},
        {10.0f, 20.0f, 1.0f, 25.0, 200, -100},  // the menu bar above the movie
        {0.55f, 0.0f, 1.0f, 0.0, 11, 0},        // cut toward zero
        {1e12f, -1e12f, 1.0f, 0.0, INT32_MAX, INT32_MIN},
    };
    for (const Case& k : cases) {
        const auto p = window_point_in_twips(k.x, k.y, k.ppp, k.offset);
        EXPECT_EQ(p.x.get(), k.tx) << k.x;
        EXPECT_EQ(p.y.get(), k.ty) << k.y;
    }
    // The matrix is undone, translation first: (300 - 100) / 2 = 100 and 40 / 2 = 20.
    const render::Matrix doubled{2.0f, 0.0f, 0.0f, 2.0f, swf::Twips(100), swf::Twips(0)};
    const auto s = stage_point_of(doubled, {swf::Twips(300), swf::Twips(40)});
    EXPECT_EQ(s.x.get(), 100);
    EXPECT_EQ(s.y.get(), 20);
    // A matrix with zero scale has no inverse; the expected answer is the origin, not a division
    // by zero.
    const render::Matrix flat{0.0f, 0.0f, 0.0f, 0.0f, swf::Twips(100), swf::Twips(100)};
    const auto z = stage_point_of(flat, {swf::Twips(300), swf::Twips(40)});
    EXPECT_EQ(z.x.get(), 0);
    EXPECT_EQ(z.y.get(), 0);
}

// Through the window manager and GUI frames: the search follows the pointer,
// a click ends it and keeps that frame's results, hovering a result outlines
// it alone in red.
TEST_F(InspectorPlayer, SearchingFollowsThePointerUntilAClick) {
    REQUIRE_MOVIE(picker_movie());
    start(picker_movie());
    // A queued message is handled during a GUI frame, so the window exists only after the frame()
    // that follows.
    ui_->queue_message(Message::plain(Message::Kind::SearchDisplayObjects));
    frame();
    // Has to be an ASSERT, because picker() below dereferences the window.
    ASSERT_TRUE(ui_->display_object_search_open());
    // The stage's view matrix maps stage twips to window pixels in twips.
    const render::Matrix view = in_player([&](UpdateContext& c) { return c.stage->view_matrix(); });
    // Turns stage pixels into the window position ImGui would report. With the view scaled by 2,
    // stage (305, 205) is window (610, 410), which lies inside the 1024 x 768 display.
    auto pointer_at = [&](int x, int y) {
        const auto w = view * render::TwipsPoint{swf::Twips(x * 20), swf::Twips(y * 20)};
        return ImVec2(static_cast<float>(w.x.get()) / 20.0f, static_cast<float>(w.y.get()) / 20.0f);
    };
    // Looks the window up on each call and keeps no reference, since opening the picker again
    // starts it afresh.
    auto picker = [&]() -> DisplayObjectSearchWindow& { return *ui_->display_object_search_mut(); };
    auto results = [&] {
        return in_player([&](UpdateContext& c) { return tree_text(c.gc(), picker().results); });
    };
    // Set directly, so the test does not depend on where the button is laid out.
    picker().searching = true;  // "Start Searching"
    frame([&](ImGuiIO& io) { io.MousePos = pointer_at(305, 205); });
    EXPECT_EQ(results(), "root1[far]");
    frame([&](ImGuiIO& io) { io.MousePos = pointer_at(60, 60); });
    EXPECT_EQ(results(), "root1[outer[inner,deaf[deafChild],shape]]");
    EXPECT_TRUE(picker().searching);
    // The pointer is still at (60, 60) from the last frame. Press and release need a frame each,
    // because ImGui sees a click as a change of MouseDown between two NewFrame() calls.
    frame([&](ImGuiIO& io) { io.MouseDown[0] = true; });
    EXPECT_TRUE(picker().searching);  // pressed, not yet released
    frame([&](ImGuiIO& io) { io.MouseDown[0] = false; });
    EXPECT_FALSE(picker().searching);
    EXPECT_EQ(results(), "root1[outer[inner,deaf[deafChild],shape]]");
    // Frozen: moving the pointer away changes nothing.
    frame([&](ImGuiIO& io) { io.MousePos = pointer_at(380, 290); });
    // (380, 290) is empty stage, so a search still running would have left an empty tree here.
    EXPECT_EQ(results(), "root1[outer[inner,deaf[deafChild],shape]]");

    // Draws the outlines into a fresh command list and collects the colours of its rectangles. The
    // identity matrix will do because positions are not checked.
    auto outline_colours = [&] {
        std::vector<render::Color> out;
        in_player([&](UpdateContext& c) {
            RenderContext rc;
            rc.gc_context = &c.gc();
            ui_->draw_debug_rects(rc, render::Matrix::identity());
            for (const render::Command& cmd : rc.commands.commands)
                if (const auto* r = std::get_if<render::DrawRect>(&cmd.value)) out.push_back(r->color);
        });
        return out;
    };
    auto colours = outline_colours();
    // The six are root1, outer, inner, deaf, deafChild and shape.
    EXPECT_EQ(colours.size(), 6u * 4u);  // six found objects, four bars each
    // Sets the hover as a result button would. The four bars expected below show that the hovered
    // outline takes the place of the six others and is not added to them.
    in_player([&](UpdateContext& c) { picker().hovered_debug_rect.emplace(c.gc(), c.stage->root_clip()); });
    colours = outline_colours();
    ASSERT_EQ(colours.size(), 4u);
    for (const auto& col : colours) EXPECT_EQ(col, (render::Color{255, 0, 0, 255}));
    frame();  // the pointer is over no result button: the hover goes
    EXPECT_EQ(outline_colours().size(), 24u);

    // Opening the picker again starts it afresh.
    ui_->queue_message(Message::plain(Message::Kind::SearchDisplayObjects));
    frame();
    EXPECT_TRUE(picker().results.empty());
    EXPECT_TRUE(picker().highlights.empty());
    EXPECT_FALSE(picker().searching);
}

// ---- the preview

// "art": an opaque red rectangle, a half-transparent blue one and a green
// circle, 120 x 100 pixels, placed at (100, 50); with -D twin it stands alone
// at the origin. Objects of the sizes the size rule is checked with.
constexpr const char* PREVIEW_HX = R"(import flash.display.Sprite;
class Main {
    static function box(name:String, w:Float, h:Float) {
        var s = new Sprite();
        s.name = name;
        if (w > 0) { s.graphics.beginFill(0x808080); s.graphics.drawRect(0, 0, w, h); }
        s.visible = false;
        flash.Lib.current.addChild(s);
    }
    static function main() {
        var art = new Sprite();
        art.name = "art";
        art.graphics.beginFill(0xff0000);
        art.graphics.drawRect(0, 0, 60, 40);
        art.graphics.beginFill(0x0000ff, 0.5);
        art.graphics.drawRect(60, 0, 60, 40);
        art.graphics.beginFill(0x00aa00);
        art.graphics.drawCircle(60, 70, 30);
#if twin
        flash.Lib.current.addChild(art);
#else
        art.x = 100;
        art.y = 50;
        flash.Lib.current.addChild(art);
        box("s300", 300, 150);
        box("s1000", 1000, 250);
        box("s20000", 20000, 10);
        box("thin", 0.4, 10);
        box("empty", 0, 0);
#end
    }
}
)";

// Has its own command line because its stage is 550 x 400. As with picker_movie(), the result is
// kept for the whole run, an empty one included.
const Bytes& preview_movie() {
    static const Bytes bytes = [] {
        TempDir dir;
        std::ofstream(dir.path / "Main.hx") << PREVIEW_HX;
        const fs::path out = dir.path / "movie.swf";
        run_command("cd " + dir.path.string() + " && haxe -swf " + out.string() +
                    " -swf-version 10 -swf-header 550:400:30:FFFFFF -D dontWaitStage -main Main 2>&1");
        return read_file(out);
    }();
    return bytes;
}

// Searches the direct children of the root clip and takes the first with this name. The result is
// a null object if there is none.
DisplayObject child_named(UpdateContext& c, std::string_view name) {
    const DisplayObject root = c.stage->root_clip();
    for (const DisplayObject& child : root->raw_container()->children())
        if (auto n = child->name(); n && n->to_utf8() == name) return child;
    return {};
}

// GUI textures that record what they were asked for.
class RecordingTextures final : public GuiTextures {
public:
    std::optional<ImTextureID> add_image(std::string_view name, std::span<const uint8_t> rgba, uint32_t width,
                                         uint32_t height) override {
        // Stored before the id is made from the count, so ids start at 1 and no image gets a zero
        // texture id.
        names.emplace_back(name);
        // Four bytes per pixel. Widening the width to size_t first keeps the product from
        // overflowing 32 bits.
        EXPECT_EQ(rgba.size(), size_t{width} * height * 4);
        ++live;
        return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(names.size()));
    }
    void release(ImTextureID) override { --live; }
    uint32_t max_texture_side() const override { return side; }
    std::vector<std::string> names;
    // Images added minus images released. It must be back at 0 when the previews are gone; a
    // texture released twice would make it negative.
    int live = 0;
    // Changed by tests in mid-run to make a size that fitted before too large.
    uint32_t side = 16384;
};

TEST_F(InspectorPlayer, SnapshotSizesFollowScaleAndLimit) {
    REQUIRE_MOVIE(preview_movie());
    start(preview_movie());
    struct Case {
        const char* name;
        float scale;
        uint32_t max_size;
        // Empty when the object has no bounds to take a snapshot of.
        std::optional<SnapshotSize> want;
    };
    // The wanted scale is lowered until the longer side fits the limit. s300 at 2 would be 600
    // wide; under a limit of 256 the scale becomes 256 / 300 and the height 150 x 0.8533 = 128.
    // s1000 at 8 drops to 1024 / 1000. Fractions round up: s20000 is 10 x 0.2048 = 2.048, so 3
    // high, and thin at 0.4 wide still gets one pixel.
    const Case cases[] = {
        {"s300", 2.0f, 4096, SnapshotSize{600, 300, 2.0}},
        {"s300", 2.0f, 256, SnapshotSize{256, 128, 256.0 / 300.0}},
        {"s1000", 8.0f, 1024, SnapshotSize{1024, 256, 1.024}},
        {"s20000", 1.0f, 4096, SnapshotSize{4096, 3, 0.2048}},
        {"thin", 1.0f, 4096, SnapshotSize{1, 10, 1.0}},
        {"art", 1.0f, 4096, SnapshotSize{120, 100, 1.0}},  // its own space: the placement is not counted
        {"empty", 1.0f, 4096, std::nullopt},
    };
    in_player([&](UpdateContext& c) {
        for (const Case& k : cases) {
            // The boxes are invisible in the movie; their sizes are expected all the same.
            const DisplayObject object = child_named(c, k.name);
            ASSERT_TRUE(object) << k.name;
            // The limit comes before the scale here, the other way round from Case. Both are
            // numbers, so swapping them would still compile.
            const auto got = RenderedPreview::size_and_scale_for(object, k.max_size, k.scale);
            ASSERT_EQ(got.has_value(), k.want.has_value()) << k.name;
            // Nothing to compare when both are empty. The ASSERT before it makes sure `want` holds
            // a value whenever `got` does.
            if (!got) continue;
            EXPECT_EQ(got->width, k.want->width) << k.name;
            EXPECT_EQ(got->height, k.want->height) << k.name;
            EXPECT_DOUBLE_EQ(got->scale, k.want->scale) << k.name;
        }
    });
}

TEST_F(InspectorPlayer, SnapshotsPastTheTextureSideOrThePixelBudgetAreRefusedBeforeAllocating) {
    REQUIRE_MOVIE(preview_movie());
    start(preview_movie(), 2, true);
    auto textures = std::make_shared<RecordingTextures>();
    // Snapshots of this GUI context now go to the recorder, which also supplies the texture side
    // limit.
    register_gui_textures(gui_, textures);
    ImGui::SetCurrentContext(gui_);
    in_player([&](UpdateContext& c) {
        const DisplayObject s300 = child_named(c, "s300");
        PreviewPanel panel;
        ASSERT_TRUE(render_snapshot(c, s300, panel));  // 300 x 150 fits 16384
        // One pixel less than the 300 the snapshot needs.
        textures->side = 299;
        auto refused = render_snapshot(c, s300, panel);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), SnapshotError::TooLarge);
        EXPECT_FALSE(snapshot_fits(300, 150, 299));
        // The side limit is inclusive.
        EXPECT_TRUE(snapshot_fits(299, 299, 299));
        panel.preview_scale = 0.5f;  // 150 x 75 fits again
        EXPECT_TRUE(render_snapshot(c, s300, panel));
        // Put back so that the next refusal can come from the pixel budget alone.
        textures->side = 16384;
        // The pixel budget: what live bitmaps leave of it is what a snapshot may take.
        const uint64_t budget = bitmap::pixel_budget();
        // The snapshot needs 150 x 75 x 4 = 45000 bytes and the budget leaves 44999 above what is
        // already live, so it falls short by a single byte.
        bitmap::set_pixel_budget(bitmap::PixelCharge::live_bytes() + 150 * 75 * 4 - 1);
        panel.preview_scale = 0.5f;
        refused = render_snapshot(c, s300, panel);
        // Restored before the ASSERT, which would leave the lambda on failure and keep the tiny
        // budget for the tests that follow in this process.
        bitmap::set_pixel_budget(budget);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), SnapshotError::TooLarge);
        // 20000 x 10 at scale 1 under the default limit fits.
        EXPECT_TRUE(render_snapshot(c, child_named(c, "s20000"), PreviewPanel{}));
        auto none = render_snapshot(c, child_named(c, "empty"), PreviewPanel{});
        ASSERT_FALSE(none);
        EXPECT_EQ(none.error(), SnapshotError::NoBounds);
    });
    EXPECT_EQ(textures->live, 0);  // every snapshot above was dropped with its texture
    // Takes the recorder off the context before TearDown destroys it.
    register_gui_textures(gui_, nullptr);
}

// The snapshot of "art" saved as PNG against vindle-run's frame of the movie
// where art stands alone at the origin: equal over white; the half-transparent
// part keeps straight alpha (alpha 0.5 is stored as 127; its blue stays 255).
TEST_F(InspectorPlayer, PreviewPngMatchesTheObjectDrawnAlone) {
    REQUIRE_MOVIE(preview_movie());
    const fs::path runner = fs::path(VINDLE_BINARY_DIR) / "tests" / "tools" / "vindle-run";
    if (!fs::exists(runner)) GTEST_SKIP() << "vindle-run is not built: " << runner;
    start(preview_movie(), 2, true);
    auto textures = std::make_shared<RecordingTextures>();
    register_gui_textures(gui_, textures);
    ImGui::SetCurrentContext(gui_);
    Messages messages;
    // Filled inside the player and compared outside: the texture name and the suggested file name
    // are both built from the object's address.
    std::string address;
    in_player([&](UpdateContext& c) {
        const DisplayObject art = child_named(c, "art");
        ASSERT_TRUE(art);
        address = pointer_text(static_cast<const void*>(art.get()));
        PreviewPanel panel;
        panel.preview = *render_snapshot(c, art, panel);
        // The art's own bounds: the rectangles cover 0 to 120 by 0 to 40, and the circle of radius
        // 30 around (60, 70) reaches down to 100.
        ASSERT_EQ(panel.preview->width, 120u);
        ASSERT_EQ(panel.preview->height, 100u);
        ASSERT_EQ(panel.preview->bytes().size(), 120u * 100u * 4u);
        // Leaves a SaveFile message and writes no file itself. The panel ends with this lambda and
        // takes its texture with it, which the count of 0 below relies on.
        RenderedPreview::save_as_png(*panel.preview, art, messages);
    });
    ASSERT_EQ(textures->names, std::vector<std::string>{"do-preview-" + address});
    EXPECT_EQ(textures->live, 0);
    register_gui_textures(gui_, nullptr);
    ASSERT_EQ(messages.size(), 1u);
    ASSERT_EQ(messages[0].kind, Message::Kind::SaveFile);
    EXPECT_EQ(messages[0].save->suggested_name, address + ".png");
    write_file(dir_.path / "preview.png", messages[0].save->data);

    // The twin movie drawn by vindle-run.
    TempDir twin;
    std::ofstream(twin.path / "Main.hx") << PREVIEW_HX;
    // The define selects the branch of the source that adds art alone at the origin. The stage
    // size and white background match the preview movie's.
    run_command("cd " + twin.path.string() + " && haxe -swf twin.swf -swf-version 10 -swf-header " +
                "550:400:30:FFFFFF -D dontWaitStage -D twin -main Main 2>&1");
    ASSERT_TRUE(fs::exists(twin.path / "twin.swf"));
    // Two frames, as many as start() ran; the number of the second replaces %d in the file name.
    run_command(runner.string() + " " + (twin.path / "twin.swf").string() + " --frames 2 --png " +
                (twin.path / "frame-%d.png").string() + " 2>&1");
    ASSERT_TRUE(fs::exists(twin.path / "frame-2.png"));
    // ImageMagick: the preview over white against the frame's top-left corner.
    const std::string cmd = "convert " + (dir_.path / "preview.png").string() +
                            " -background white -flatten " + (dir_.path / "flat.png").string() +
                            " && convert " + (twin.path / "frame-2.png").string() +
                            " -crop 120x100+0+0 +repage " + (dir_.path / "alone.png").string() +
                            " && compare -metric AE -fuzz 2% " + (dir_.path / "flat.png").string() + " " +
                            (dir_.path / "alone.png").string() + " null: 2>&1";
    // `compare` prints the number of pixels that differ by more than the 2% tolerance. It writes
    // to stderr, hence the redirection, and without a newline, so a perfect match is exactly "0".
    const std::string differing = run_command(cmd);
    EXPECT_EQ(differing, "0") << cmd;
    // python3-pil: the PNG's own pixels, straight alpha.
    const std::string pixels =
        run_command("/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" +
                    (dir_.path / "preview.png").string() +
                    "'); print(im.mode, im.size, im.getpixel((30, 20)), im.getpixel((90, 20)), "
                    "im.getpixel((60, 70)), im.getpixel((2, 97)))\"");
    // The points lie in the red rectangle, the blue one, the centre of the circle (0xaa is 170)
    // and the bottom-left corner outside it, which must stay fully transparent.
    EXPECT_EQ(pixels, "RGBA (120, 100) (255, 0, 0, 255) (0, 0, 255, 127) (0, 170, 0, 255) (0, 0, 0, 0)\n");
}

// ---- the font window

const char* const DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// `name` goes into the descriptor and need not match the name inside the file, so one file can
// serve under many names. If the bytes cannot be read as a font, the result is an empty Font that
// callers test for.
font::Font font_file_font(UpdateContext& c, const fs::path& file, const char* name) {
    auto data = std::make_shared<const std::vector<uint8_t>>(read_file(file));
    auto f = font::Font::from_font_file(
        c.gc(), font::FontDescriptor::from_parts(wstr::WString::from_utf8(name), false, false), data, 0,
        FontType::Device);
    return f ? *f : font::Font();
}

TEST_F(InspectorPlayer, FontButtonsAndRowsNameTheStyleAndTheGlyphSource) {
    REQUIRE_MOVIE(picker_movie());
    start(picker_movie());
    in_player([&](UpdateContext& c) {
        struct Case {
            bool bold, italic;
            const char* label;
        };
        for (const Case& k : {Case{true, true, "Serif (bold, italic)"}, Case{true, false, "Serif (bold)"},
                              Case{false, true, "Serif (italic)"}, Case{false, false, "Serif"}}) {
            const font::Font f = font::Font::empty(
                c.gc(), font::FontDescriptor::from_parts(wstr::WString::from_utf8("Serif"), k.bold, k.italic),
                FontType::Embedded);
            EXPECT_EQ(font_button_label(f), k.label);
        }
        // A font without glyphs.
        const font::Font empty = font::Font::empty(
            c.gc(), font::FontDescriptor::from_parts(wstr::WString::from_utf8("Nothing"), false, false),
            FontType::EmbeddedCFF);
        using Rows = std::vector<std::pair<std::string, std::string>>;
        // The order of the rows is part of the check; the DejaVu checks below pick out rows 1 and
        // 5 by index.
        EXPECT_EQ(font_info_rows(empty), (Rows{{"Name", "Nothing"},
                                               {"Font Type", "EmbeddedCFF"},
                                               {"Bold", "No"},
                                               {"Italic", "No"},
                                               {"Has Layout", "Yes"},
                                               {"Has Glyphs", "No"},
                                               {"Has Kerning Info", "No"}}));
        EXPECT_EQ(glyph_source_name(empty), "None");
        // There is no font file behind this font, so there is nothing to offer for saving.
        EXPECT_FALSE(save_font_request(empty));
        const auto rows = glyph_info_rows(empty, "ab");
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_FALSE(rows[0].has_glyph);
        EXPECT_EQ(rows[0].advance, "-");
        EXPECT_EQ(rows[0].kerning_to_next, "0");  // computed although neither has a glyph
        // The last character has no next one to be kerned with.
        EXPECT_EQ(rows[1].kerning_to_next, "-");

        // A font file: DejaVu Sans has "A" and "V" (kerned), not U+E000.
        const font::Font dejavu = font_file_font(c, DEJAVU, "DejaVu Sans");
        ASSERT_TRUE(dejavu);
        EXPECT_EQ(glyph_source_name(dejavu), "Font Face (TTF)");
        EXPECT_EQ(font_info_rows(dejavu)[1].second, "Device");
        EXPECT_EQ(font_info_rows(dejavu)[5].second, "Yes");
        // The three escaped bytes are U+E000 in UTF-8, so five bytes of text must give three rows:
        // rows go by character, not by byte.
        const auto av = glyph_info_rows(dejavu, "AV\xee\x80\x80");
        ASSERT_EQ(av.size(), 3u);
        EXPECT_EQ(av[0].character, "A");
        EXPECT_TRUE(av[0].has_glyph);
        // Advances and kerning are held in twips and shown in pixels, hence the division by 20.
        EXPECT_EQ(av[0].advance, shortest_decimal(dejavu.get_glyph_for_char(U'A')->advance / 20.0));
        EXPECT_EQ(av[0].kerning_to_next, shortest_decimal(dejavu.get_kerning_offset(U'A', U'V') / 20.0));
        EXPECT_EQ(av[2].character, "\xee\x80\x80");
        EXPECT_FALSE(av[2].has_glyph);
        EXPECT_EQ(av[2].advance, "-");
        // As with the empty font, kerning is worked out even when the next character has no glyph.
        EXPECT_EQ(av[1].kerning_to_next, shortest_decimal(dejavu.get_kerning_offset(U'V', 0xE000) / 20.0));
        EXPECT_EQ(av[2].kerning_to_next, "-");
    });
}

TEST_F(InspectorPlayer, SaveFontOffersTheWholeFileUnderASafeName) {
    REQUIRE_MOVIE(picker_movie());
    if (!fs::exists(DEJAVU)) GTEST_SKIP() << "no " << DEJAVU;
    start(picker_movie());
    struct Case {
        const char* name;
        const char* file;
    };
    // Separators, reserved characters and control characters become one underscore each, then
    // spaces and dots are trimmed from the ends. So "../../etc/passwd" becomes ".._.._etc_passwd"
    // and loses its leading dots. If nothing is left, "font" is used. Letters outside ASCII are
    // kept.
    const Case cases[] = {
        {"DejaVu Sans", "DejaVu Sans.ttf"},
        {"../../etc/passwd", "_.._etc_passwd.ttf"},
        {"A:B*C?\"D\"<E>|F\\G", "A_B_C__D__E__F_G.ttf"},
        {" .hidden. ", "hidden.ttf"},
        {"...", "font.ttf"},
        {"Tab\tNew\nLine", "Tab_New_Line.ttf"},
        {"Ünïcödé 字体", "Ünïcödé 字体.ttf"},
    };
    const Bytes source = read_file(DEJAVU);
    std::vector<SaveRequest> saved;
    in_player([&](UpdateContext& c) {
        for (const Case& k : cases) {
            const font::Font f = font_file_font(c, DEJAVU, k.name);
            ASSERT_TRUE(f);
            auto request = save_font_request(f);
            ASSERT_TRUE(request) << k.name;
            EXPECT_EQ(request->suggested_name, k.file);
            // Kept in case order, so saved[0] further down is the request for "DejaVu Sans".
            saved.push_back(std::move(*request));
        }
    });
    // The bytes are the file's, as cmp and fontconfig read them.
    write_file(dir_.path / "saved.ttf", saved[0].data);
    EXPECT_EQ(run_command("cmp " + std::string(DEJAVU) + " " + (dir_.path / "saved.ttf").string() +
                          " && echo same"),
              "same\n");
    // The family and style come from inside the saved file, not from its name.
    EXPECT_EQ(run_command("fc-query -f '%{family[0]}|%{style[0]}' " + (dir_.path / "saved.ttf").string()),
              "DejaVu Sans|Book");
    EXPECT_EQ(saved[0].data, source);
    // The name is cut to 200 bytes, and this function does not add the extension.
    EXPECT_EQ(safe_font_file_name(std::string(300, 'x')).size(), 200u);
    // The two bytes of é would be bytes 200 and 201. Cutting between them would leave broken
    // UTF-8, so the whole character is dropped and the name ends at 199.
    EXPECT_EQ(safe_font_file_name(std::string(199, 'x') + "\xc3\xa9" + "y"),
              std::string(199, 'x'));  // no half é
}

TEST_F(InspectorPlayer, FontFileKindsComeFromTheirFirstBytes) {
    struct Case {
        Bytes head;
        const char* ext;
    };
    // The first four bytes decide: "ttcf" is a collection, "OTTO" is OpenType, and .ttf is the
    // answer for the rest. The three-byte and empty inputs check that short data falls back to
    // .ttf too.
    const Case cases[] = {
        {{'t', 't', 'c', 'f', 0, 2, 0, 0}, ".ttc"},
        {{'O', 'T', 'T', 'O', 0, 9}, ".otf"},
        {{0, 1, 0, 0, 0, 12}, ".ttf"},
        {{'t', 'r', 'u', 'e', 0, 12}, ".ttf"},
        {{'t', 't', 'c'}, ".ttf"},  // too short to tell
        {{}, ".ttf"},
    };
    for (const Case& k : cases) EXPECT_EQ(font_file_extension(k.head), k.ext);
    const Bytes dejavu = read_file(DEJAVU);
    // Empty when the font is not installed; the fixed headers above are still checked then.
    if (!dejavu.empty()) {
        EXPECT_EQ(font_file_extension(dejavu), ".ttf");
    }
}

// Through the window manager: "OpenFont" opens the font's window, again gives
// it a fresh state, and the window draws every section.
TEST_F(InspectorPlayer, OpenFontOpensOneWindowPerFont) {
    REQUIRE_MOVIE(picker_movie());
    if (!fs::exists(DEJAVU)) GTEST_SKIP() << "no " << DEJAVU;
    start(picker_movie());
    // Keeps the font reachable after the update context has ended, for the second message below.
    std::optional<FontHandle> kept;
    in_player([&](UpdateContext& c) {
        const font::Font f = font_file_font(c, DEJAVU, "DejaVu Sans");
        kept.emplace(c.gc(), f);
        // Handled at once, as an update context is at hand; the later message is queued and waits
        // for the next frame.
        ui_->handle_message(c, Message::open(FontHandle(c.gc(), f)));
    });
    ASSERT_EQ(ui_->fonts().size(), 1u);
    // Text typed into the window marks its state: it must survive plain frames and be gone once
    // the font is opened again.
    ui_->fonts_mut().begin()->second.glyph_info_text = "AV";
    ImGui::SetCurrentContext(gui_);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(ui_->fonts().begin()->second.glyph_info_text, "AV");
    ui_->queue_message(Message::open(*kept));
    frame();
    // Still one window: opening the same font again replaces its state and adds no second entry.
    ASSERT_EQ(ui_->fonts().size(), 1u);
    EXPECT_EQ(ui_->fonts().begin()->second.glyph_info_text, "");
}

}  // namespace
}  // namespace vindle::debug_ui
