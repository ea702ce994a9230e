// Device-font fields laid out by script under a scaled stage: what a script reads
// right after it sets a field's text or format is what it reads after the next
// frame is drawn. Device fonts measure at their drawn pixel size, so a layout made
// from a script has to see the stage scale that drawing sees.
#include <memory>
#include <string>

#include "core/avm1/player_engine.hpp"
#include "core/avm1/tests/input_player_util.hpp"
#include "core/display_object/stage.hpp"
#include "core/display_object/text_layout_context.hpp"
#include "core/player_builder.hpp"
#include "core/tests/font/test_util.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle::avm1::testing {
namespace {

// Runs `steps[Key.getCode() - 65]` on each key press.
const char* const TEXT_FIELD_SCALE_DISPATCH = R"(
var stepper = {};
stepper.onKeyDown = function() { var f = steps[Key.getCode() - 65]; if (f) { f(); } };
Key.addListener(stepper);
)";

// Step 0 makes a multiline device-font field and fills it by `fill`; steps 0 and
// 1 trace what the layout tells a script.
std::vector<uint8_t> text_field_scale_movie(const std::string& fill) {
    using namespace vindle::tests;
    const std::string js = R"(
var steps = [];
var t;
var twelve = "";
for (var i = 0; i < 12; i++) { twelve += "line " + i; if (i < 11) twelve += "\n"; }
function report() { trace(t.maxscroll + " " + t.bottomScroll + " " + t.textWidth + " " + t.textHeight); }
steps[0] = function() {
    createTextField("field", 1, 10, 10, 200, 100); t = _root.field;
    t.multiline = true; t.wordWrap = true;
    t.setNewTextFormat(new TextFormat("DejaVu Sans", 12));
)" + fill + R"(
    report();
};
steps[1] = function() { report(); };
)" + TEXT_FIELD_SCALE_DISPATCH;
    Bytes actions = run_source_tool("js2avm1", js, " --raw --swf 8");
    if (actions.empty() || actions.back() != 0) actions.push_back(0);
    return swf_file(8, concat({tag(tag_codes::DO_ACTION, actions), show_frame(), end_tag()}));
}

void with_test_fonts(PlayerBuilder& b) { b.with_ui(std::make_unique<font_testing::FontFilesUi>()); }

struct Viewport {
    const char* name;
    uint32_t width, height;
    double scale_factor;
    float stage_scale;  // what text layout reads
};

const Viewport VIEWPORTS[] = {
    {"the movie's own size", 550, 400, 1.0, 1.0f},
    {"a window 1.5 times the movie", 825, 600, 1.0, 1.5f},
    {"a window twice the movie", 1100, 800, 1.0, 2.0f},
    {"twice the movie on a screen of 2 device pixels a pixel", 1100, 800, 2.0, 1.0f},
    {"three times the movie on a screen of 2 device pixels a pixel", 1650, 1200, 2.0, 1.5f},
    {"twice the movie with no usable scale factor", 1100, 800, 0.0, 2.0f},
};

TEST(TextFieldStageScale, UpdatesReadTheViewOverTheViewportScaleFactor) {
    for (const Viewport& v : VIEWPORTS) {
        SCOPED_TRACE(v.name);
        MoviePlayer p(text_field_scale_movie(""), with_test_fonts);
        p.player()->lock()->set_viewport_dimensions(v.width, v.height, v.scale_factor);
        p.player()->lock()->mutate_with_update_context([&](UpdateContext& c) {
            const auto [sx, sy] = display_object::text_stage_scale(c);
            EXPECT_FLOAT_EQ(sx, v.stage_scale);
            EXPECT_FLOAT_EQ(sy, v.stage_scale);
        });
    }
}

TEST(TextFieldStageScale, ScriptLayoutEqualsTheLayoutAfterTheNextDraw) {
    const struct {
        const char* name;
        const char* fill;
    } fills[] = {
        {"text", "t.text = twelve;"},
        {"htmlText", "t.html = true; t.htmlText = twelve.split(\"\\n\").join(\"<br>\");"},
        {"replaceText", "t.text = \"x\"; t.replaceText(0, 1, twelve);"},
        {"setTextFormat", "t.text = twelve; t.setTextFormat(new TextFormat(\"DejaVu Sans\", 13));"},
        {"a bound variable", "t.variable = \"bound\"; bound = twelve; t.text = bound;"},
    };
    for (const Viewport& v : VIEWPORTS) {
        for (const auto& fill : fills) {
            SCOPED_TRACE(std::string(v.name) + ", " + fill.name);
            MoviePlayer p(text_field_scale_movie(fill.fill), with_test_fonts);
            p.player()->lock()->set_viewport_dimensions(v.width, v.height, v.scale_factor);
            const std::string set = p.step(0);
            ASSERT_FALSE(set.empty());
            EXPECT_NE(set.substr(0, 2), "1 ");  // twelve lines overflow the box
            p.player()->lock()->render_at(0.0);
            EXPECT_EQ(p.step(1), set);
            p.player()->lock()->run_frame();
            p.player()->lock()->render_at(0.0);
            EXPECT_EQ(p.step(1), set);
        }
    }
}

}  // namespace
}  // namespace vindle::avm1::testing
