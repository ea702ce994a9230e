// The stage: view matrices per scale mode, alignment and letterbox; the alignment
// parsers; quality.

#include <gtest/gtest.h>

#include "core/display_object/stage.hpp"
#include "core/tests/display/test_util.hpp"

namespace vindle {
namespace {

using display_object::Stage;
using test::px;

// The alignment bits, shortened so that a table row reads as a sum: T | L is the top left corner,
// and 0 names no side, which centres the movie on both axes.
constexpr uint8_t T = StageAlign::TOP, B = StageAlign::BOTTOM, L = StageAlign::LEFT, R = StageAlign::RIGHT;

// One row of inputs with the view matrix expected from them. The offsets are in viewport twips, 20
// to the pixel, while the stage size is in whole stage pixels.
struct ViewCase {
    StageScaleMode mode;
    uint8_t align;
    double factor;  // viewport scale factor
    float a, d;
    int32_t tx, ty;  // twips
    uint32_t stage_w, stage_h;
};

TEST(StageView, MatricesPerScaleModeAndAlignment) {
    // A 550 x 400 movie in a 1100 x 600 viewport.
    // clang-format off
    const ViewCase cases[] = {
        // ShowAll fits: scale 1.5, 275 pixels left over across.
        {StageScaleMode::ShowAll, 0, 1, 1.5f, 1.5f, 2750, 0, 550, 400},
        {StageScaleMode::ShowAll, T | L, 1, 1.5f, 1.5f, 0, 0, 550, 400},
        {StageScaleMode::ShowAll, B | R, 1, 1.5f, 1.5f, 5500, 0, 550, 400},
        {StageScaleMode::ShowAll, L | R, 1, 1.5f, 1.5f, 0, 0, 550, 400},  // left wins
        // NoBorder covers: scale 2, 200 pixels cut off down.
        {StageScaleMode::NoBorder, 0, 1, 2.0f, 2.0f, 0, -2000, 550, 400},
        {StageScaleMode::NoBorder, T, 1, 2.0f, 2.0f, 0, 0, 550, 400},
        {StageScaleMode::NoBorder, B, 1, 2.0f, 2.0f, 0, -4000, 550, 400},
        // ExactFit stretches each axis; nothing is left for the alignment.
        {StageScaleMode::ExactFit, B | R, 1, 2.0f, 1.5f, 0, 0, 550, 400},
        // NoScale: one stage pixel per logical pixel; the stage takes the viewport's size.
        {StageScaleMode::NoScale, 0, 1, 1.0f, 1.0f, 5500, 2000, 1100, 600},
        {StageScaleMode::NoScale, T | L, 1, 1.0f, 1.0f, 0, 0, 1100, 600},
        {StageScaleMode::NoScale, 0, 2, 2.0f, 2.0f, 0, -2000, 550, 300},
        {StageScaleMode::NoScale, B | R, 2, 2.0f, 2.0f, 0, -4000, 550, 300},
    };
    // clang-format on
    auto arena = test::make_arena();
    arena.mutate([&](gc::Mutation& mc, test::TestRoot&) {
        for (const ViewCase& c : cases) {
            // A new stage for every row, so that the stage size and the result of set_scale_mode
            // do not depend on the row before.
            auto stage = Stage::create(mc, 550, 400, false, false);
            stage->set_viewport(1100, 600, c.factor);
            stage->set_align(StageAlign{c.align});
            // The mode is set last, with viewport and alignment in place, and the matrix is read
            // without a call to build_matrices. The returned flag must be true just for NoScale,
            // where the stage leaves its 550 x 400.
            const bool resized = stage->set_scale_mode(c.mode);
            const Matrix& m = stage->view_matrix();
            const std::string what = std::string(to_cli(c.mode)) + " align " + std::to_string(c.align) +
                                     " factor " + std::to_string(c.factor);
            EXPECT_FLOAT_EQ(m.a, c.a) << what;
            EXPECT_FLOAT_EQ(m.d, c.d) << what;
            EXPECT_EQ(m.b, 0.0f) << what;
            EXPECT_EQ(m.c, 0.0f) << what;
            EXPECT_EQ(m.tx.get(), c.tx) << what;
            EXPECT_EQ(m.ty.get(), c.ty) << what;
            EXPECT_EQ(stage->stage_width(), c.stage_w) << what;
            EXPECT_EQ(stage->stage_height(), c.stage_h) << what;
            EXPECT_EQ(resized, c.mode == StageScaleMode::NoScale) << what;
            // The inverse maps the window's origin back.
            const TwipsPoint origin = stage->inverse_view_matrix() * TwipsPoint{Twips(c.tx), Twips(c.ty)};
            // The view matrix sends stage point (0, 0) to (tx, ty), so the inverse must bring that
            // point back to zero. One twip of slack allows for float rounding.
            EXPECT_LE(std::abs(origin.x.get()), 1) << what;
            EXPECT_LE(std::abs(origin.y.get()), 1) << what;
        }
    });
}

TEST(StageView, LetterboxLimitsTheVisibleArea) {
    auto arena = test::make_arena();
    arena.mutate([&](gc::Mutation& mc, test::TestRoot&) {
        auto stage = Stage::create(mc, 550, 400, false, false);
        stage->set_viewport(1100, 600, 1.0);
        const TwipsRect movie{px(0), px(550), px(0), px(400)};
        struct Case {
            Letterbox letterbox;
            bool fullscreen;
            StageScaleMode mode;
            bool letterboxed;
        };
        // One stage runs through all rows, so each row sets all three inputs again.
        // Letterbox::Fullscreen takes effect just in the FullScreen display state, and NoBorder
        // covers the viewport, so it is not letterboxed even with Letterbox::On.
        for (const Case& c : {Case{Letterbox::On, false, StageScaleMode::ShowAll, true},
                              Case{Letterbox::Off, false, StageScaleMode::ShowAll, false},
                              Case{Letterbox::Fullscreen, false, StageScaleMode::ShowAll, false},
                              Case{Letterbox::Fullscreen, true, StageScaleMode::ShowAll, true},
                              Case{Letterbox::On, false, StageScaleMode::NoBorder, false}}) {
            stage->set_letterbox(c.letterbox);
            stage->set_display_state(c.fullscreen ? StageDisplayState::FullScreen
                                                  : StageDisplayState::Normal);
            stage->set_scale_mode(c.mode);
            EXPECT_EQ(stage->is_letterboxed(), c.letterboxed);
            if (c.letterboxed) {
                EXPECT_EQ(stage->visible_area(), movie);
            }
        }
        // Without letterboxing the whole window shows: 1833 twips left of the movie (the inverse is in f32).
        stage->set_letterbox(Letterbox::Off);
        stage->set_display_state(StageDisplayState::Normal);
        stage->set_scale_mode(StageScaleMode::ShowAll);
        // Exact edges in stage twips would be -2750 / 1.5 = -1833.33 on the left, (22000 - 2750) /
        // 1.5 = 12833.33 on the right and 12000 / 1.5 = 8000 below. The 12834 is a result of float
        // rounding and could shift if the arithmetic were reordered.
        EXPECT_EQ(stage->visible_area(), (TwipsRect{Twips(-1833), Twips(12834), Twips(0), Twips(8000)}));
        EXPECT_EQ(stage->letterbox_color(), swf::Color::black());
    });
}

TEST(StageView, ForcedModesAndDegenerateViewports) {
    auto arena = test::make_arena();
    arena.mutate([&](gc::Mutation& mc, test::TestRoot&) {
        auto stage = Stage::create(mc, 550, 400, false, true);
        EXPECT_TRUE(stage->raw_container()->is_action_script_3());
        EXPECT_EQ(stage->id(), NO_CHARACTER_ID);
        // Once forced, the setters leave the stored value alone, so the mode stays ShowAll and the
        // alignment stays without bits.
        stage->set_forced_scale_mode(true);
        stage->set_scale_mode(StageScaleMode::ExactFit);
        EXPECT_EQ(stage->scale_mode(), StageScaleMode::ShowAll);
        stage->set_forced_align(true);
        stage->set_align(StageAlign{T});
        EXPECT_EQ(stage->align(), StageAlign{});
        // A window of no size: the view matrix has no inverse; input sees the zero matrix.
        stage->set_viewport(0, 0, 1.0);
        stage->build_matrices();
        EXPECT_EQ(stage->inverse_view_matrix(), (Matrix{0.0f, 0.0f, 0.0f, 0.0f, Twips(0), Twips(0)}));
        // A movie of no size keeps the device scale.
        stage->set_movie_size(0, 0);
        stage->set_viewport(100, 100, 2.0);
        stage->build_matrices();
        // Viewport size over movie size would divide by zero here, so the expected scale is the
        // factor passed to set_viewport.
        EXPECT_FLOAT_EQ(stage->view_matrix().a, 2.0f);
        // The view matrix stays out of local_to_global_matrix: global coordinates are stage
        // coordinates, even with a device scale of 2.
        EXPECT_EQ(stage->local_to_global_matrix(), Matrix::identity());
    });
}

TEST(StageAlignParsing, KeywordsAreExactAndLettersAreLenient) {
    struct Word {
        const char* text;
        // Zero cannot mark an error, since "center" is a valid word without bits.
        int bits;  // -1: error
    };
    for (const Word& w : {Word{"top", T}, Word{"bottom", B}, Word{"left", L}, Word{"right", R},
                          Word{"center", 0}, Word{"top_left", T | L}, Word{"top_right", T | R},
                          Word{"bottom_left", B | L}, Word{"bottom_right", B | R}, Word{"TOP", -1},
                          Word{"tl", -1}, Word{"", -1}, Word{"top-left", -1}, Word{"top ", -1}}) {
        auto a = StageAlign::from_str(w.text);
        if (w.bits < 0) {
            EXPECT_FALSE(a) << w.text;
        } else {
            ASSERT_TRUE(a) << w.text;
            EXPECT_EQ(a->bits, w.bits) << w.text;
        }
    }
    EXPECT_EQ(StageAlign::from_wstr(wstr::WStr(std::string_view("TL"))).bits, T | L);
    EXPECT_EQ(StageAlign::from_wstr(wstr::WStr(std::string_view("bR"))).bits, B | R);
    EXPECT_EQ(StageAlign::from_wstr(wstr::WStr(std::string_view("xyz"))).bits, 0);
    EXPECT_EQ(StageAlign::from_wstr(wstr::WStr()).bits, 0);
    // The low byte of 0x154 is 0x54, the letter T, so a conversion that cut units down to eight
    // bits would wrongly add the TOP bit.
    const uint16_t wide[] = {0x154, 'b', 0x4C};  // a unit above 255 is not a letter
    EXPECT_EQ(StageAlign::from_wstr(wstr::WStr::from_units(std::span<const uint16_t>(wide))).bits, B | L);
    for (const auto& v : stage_scale_mode_cli_values()) EXPECT_EQ(stage_scale_mode_from_cli(v.name), v.value);
    EXPECT_FALSE(stage_scale_mode_from_cli("showAll"));
}

TEST(StageQualitySetting, HighDefinitionLevelsNeedTheSwitch) {
    auto arena = test::make_arena();
    arena.mutate([&](gc::Mutation& mc, test::TestRoot&) {
        auto stage = Stage::create(mc, 1, 1, false, false);
        EXPECT_EQ(stage->quality(), render::StageQuality::High);
        stage->set_quality(render::StageQuality::Best);
        EXPECT_EQ(stage->quality(), render::StageQuality::Best);
        EXPECT_TRUE(stage->use_bitmap_downsampling());
        // While the switch is off, High16x16 turns into High; the stage does not stay at Best.
        // Downsampling follows the level in effect, so it goes off too.
        stage->set_quality(render::StageQuality::High16x16);
        EXPECT_EQ(stage->quality(), render::StageQuality::High);
        EXPECT_FALSE(stage->use_bitmap_downsampling());
        stage->set_allow_above_high(true);
        stage->set_quality(render::StageQuality::High16x16);
        EXPECT_EQ(stage->quality(), render::StageQuality::High16x16);
    });
}

}  // namespace
}  // namespace vindle
