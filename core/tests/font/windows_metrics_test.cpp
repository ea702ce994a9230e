/*
 * Checks the font metrics that imitate Windows: ascent and descent by face and size, the limits of
 * the per-pixel corrections, device scaling, and the choice of a face from a font name. Faces are
 * picked by family index plus bold and italic. Sizes and results are in twips, 20 to a pixel,
 * while the rounding happens in whole pixels.
 */
#include <gtest/gtest.h>

#include "core/font/windows_metrics.hpp"

namespace vindle::font {
namespace {

TEST(FontWindowsMetrics, AscentDescentTable) {
    struct Case {
        size_t family;
        int32_t size_twips;
        int32_t ascent_px, descent_px;
    };
    // For Arial at 20 px the formula alone gives (1854*40+2048) div 4096 = 18, so the expected 19
    // includes a correction of one pixel.
    const Case cases[] = {
        {0, 240, 12, 3},  // Arial 12 px
        {0, 400, 19, 4},  // Arial 20 px
        {1, 400, 17, 5},  // Times New Roman 20 px
        {0, 250, 12, 3},  // 12.5 px rounds to 12 (ties to even)
        {0, 270, 13, 3},  // 13.5 px rounds to 14: (1854*28+2048) div 4096 = 13, no correction at 14
        {0, 50, 2, 0},    // 2.5 px rounds to 2
        {0, -100, 2, 0},  // below the range: 2 px
        {0, 2000000000, 90527, 21191},  // above the range: 100000 px
        {0, 256 * 20, 232, 54},         // 256 px: no correction
        {4, 240, 12, 2},                // Tahoma: no corrections
    };
    for (const auto& c : cases) {
        const auto [a, d] = windows_face(c.family, false, false).ascent_descent(c.size_twips);
        // The table lists whole pixels and the result is in twips, hence the factor of 20.
        EXPECT_EQ(a, c.ascent_px * 20) << c.family << " " << c.size_twips;
        EXPECT_EQ(d, c.descent_px * 20) << c.family << " " << c.size_twips;
    }
}

TEST(FontWindowsMetrics, CorrectionsStayInBounds) {
    for (size_t f = 0; f < WINDOWS_FAMILY_COUNT; ++f) {
        for (int style = 0; style < 4; ++style) {
            // The two low bits of `style` run through the four combinations of bold and italic.
            const WindowsFace& face = windows_face(f, style & 1, style & 2);
            // The tables cover 1 to 255 px, with the entry for px at index px - 1.
            for (size_t px = 1; px <= 255; ++px) {
                for (const auto* t : {face.ascent_deltas, face.descent_deltas}) {
                    // Corrections are stored with 77 added: 77 means none, 78 one pixel more, 76
                    // one less.
                    const int c = int{(*t)[px - 1]} - 77;
                    // The allowed range widens with size: -1 to 3 up to 20 px, -3 to 3 up to 50
                    // px, and -10 to 12 above.
                    EXPECT_GE(c, px <= 20 ? -1 : px <= 50 ? -3 : -10);
                    EXPECT_LE(c, px <= 20 ? 3 : px <= 50 ? 3 : 12);
                }
            }
        }
    }
}

TEST(FontWindowsMetrics, DeviceScale) {
    const WindowsMetrics m{&windows_face(0, false, false), DeviceScale{2.0f, 2.0f}};
    // 12 px at twice the device size is 24 px: (1854*48+2048) div 4096 = 22 ascent, 5 descent.
    const auto [a, d] = m.ascent_descent(240);
    // The 22 device pixels are divided by the scale of 2, giving 11 px or 220 twips. The descent
    // of 5 becomes 2.5 px or 50 twips, so the result need not be whole pixels.
    EXPECT_EQ(a, 220);
    EXPECT_EQ(d, 50);
}

TEST(FontWindowsMetrics, Selection) {
    // The callback tells whether a font is installed. These two extremes separate the rules that
    // depend on the answer from those that do not.
    const auto never = InstalledAsOnWindows([](WStr, bool, bool) { return false; });
    const auto always = InstalledAsOnWindows([](WStr, bool, bool) { return true; });
    const WindowsFace* arial = &windows_face(0, false, false);
    const WindowsFace* times_bold = &windows_face(1, true, false);
    EXPECT_EQ(windows_metrics_for(WStr("arial"), false, false, {}, never)->face, arial);
    EXPECT_EQ(windows_metrics_for(WStr("ARIAL"), false, false, {}, never)->face, arial);
    // Only the first name of a comma-separated list counts, with the spaces around it removed.
    EXPECT_EQ(windows_metrics_for(WStr(" Arial , Verdana"), false, false, {}, never)->face, arial);
    // This must not match on the "Arial" prefix. It also gets no substitute, unlike the unknown
    // name further down.
    EXPECT_FALSE(windows_metrics_for(WStr("Arial Black"), false, false, {}, never));
    EXPECT_FALSE(windows_metrics_for(WStr("Segoe Print"), false, false, {}, never));
    EXPECT_EQ(windows_metrics_for(WStr("Segoe UI"), false, false, {}, never)->face,
              &windows_face(10, false, false));
    // An unknown font that is not installed takes the metrics of Times New Roman in the requested
    // style. Once it counts as installed, it gets none.
    EXPECT_EQ(windows_metrics_for(WStr("Comic Neue"), true, false, {}, never)->face, times_bold);
    EXPECT_FALSE(windows_metrics_for(WStr("Comic Neue"), true, false, {}, always));
    EXPECT_EQ(windows_metrics_for(WStr("Arial"), false, false, {}, always)->face, arial);
    EXPECT_TRUE(is_stock_windows_font(WStr("wingdings 3")));
    EXPECT_TRUE(is_stock_windows_font(WStr("YU GOTHIC UI")));
    EXPECT_FALSE(is_stock_windows_font(WStr("Wingdings 4")));
}

}  // namespace
}  // namespace vindle::font
