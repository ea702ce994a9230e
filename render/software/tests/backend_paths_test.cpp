// A backend set up for the path drawing layer: frames, cache bitmaps and
// offscreen renders drawn with it, against a strip-layer backend.

#include "render/software/tests/backend_support.hpp"

namespace vindle::render_software::test {
namespace {

std::unique_ptr<SoftwareRenderBackend> backend_paths_backend(bool paths, uint32_t w = 96, uint32_t h = 64) {
    return std::make_unique<SoftwareRenderBackend>(render::ViewportDimensions{w, h, 1.0},
                                                   options(true, true, 2),
                                                   paths ? DrawingLayer::Paths : DrawingLayer::Strips);
}

// The same scene on a backend: shapes, a gradient, a bitmap, a cache entry
// drawn into a cache bitmap and then onto the frame.
std::vector<uint8_t> scene(SoftwareRenderBackend& b) {
    Styles styles;
    auto circ = fill_shape(b, styles, swf::Color{200, 50, 20, 255}, circle(20, 20, 14));
    auto grad = fill_shape(b, styles, linear_gradient(Color{255, 0, 0, 255}, Color{0, 0, 255, 255}, 40, 50),
                           rect_path(40, 0, 90, 30));
    auto line = stroke_shape(b, styles, swf::Color{0, 0, 0, 255}, 2, rect_path(5, 40, 60, 60));
    auto bm = checker(b, 16, 16);
    auto cache = b.create_empty_texture(24, 24);
    EXPECT_TRUE(cache.has_value());
    render::CommandList cache_commands;
    add_shape(cache_commands, circ, at(-8, -8, 1.0f, 1.0f));
    std::vector<render::BitmapCacheEntry> entries;
    entries.push_back(
        render::BitmapCacheEntry{std::move(cache_commands), {}, *cache, {0, 0}, Color{0, 0, 80, 255}});
    CommandList list;
    add_shape(list, circ, at(0, 0));
    add_shape(list, grad, at(0, 0));
    add_shape(list, line, at(0, 0));
    add_bitmap(list, bm, at(64, 36, 1.5f, 1.5f));
    add_bitmap(list, *cache, at(70, 2));
    b.submit_frame(Color{255, 255, 255, 255}, std::move(list), std::move(entries));
    return frame_pixels(b);
}

TEST(BackendPaths, FramesAndCachesMatchTheStripLayer) {
    auto paths = backend_paths_backend(true);
    auto strips = backend_paths_backend(false);
    EXPECT_EQ(paths->debug_info(), "Renderer: CPU raster (agg)");
    EXPECT_EQ(strips->debug_info(), "Renderer: CPU raster (tarnstrip_cpu)");
    const auto ours = scene(*paths);
    const auto theirs = scene(*strips);
    ASSERT_EQ(ours.size(), theirs.size());
    size_t over = 0;
    uint64_t sum = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        const int e = std::abs(int(ours[i]) - int(theirs[i]));
        sum += uint64_t(e);
        over += e > 48;
    }
    EXPECT_LE(double(sum) / double(ours.size()), 1.5);
    EXPECT_LE(over, ours.size() / 200);
    // The cache bitmap drew its clear colour and the circle's corner.
    EXPECT_EQ(pixel(ours, 96, 93, 25), (std::array<uint8_t, 4>{0, 0, 80, 255}));
    // Every path-layer frame is drawn whole and keeps no record for damage.
    const auto stats = paths->take_redraw_stats();
    EXPECT_EQ(stats.whole_other, 1u);
    EXPECT_FALSE(paths->last_frame.has_value());
}

TEST(BackendPaths, OffscreenRendersReadTheTargetOnlyWhenAsked) {
    for (bool shifted : {false, true}) {
        auto b = backend_paths_backend(true, 16, 16);
        Styles styles;
        auto target = make_bitmap(*b, 30, 10, [](uint32_t x, uint32_t) {
            return x < 10 ? Color{255, 0, 0, 255} : Color{0, 255, 0, 255};
        });
        auto sq = fill_shape(*b, styles, swf::Color{0, 0, 255, 255}, rect_path(0, 0, 2, 2));
        CommandList list;
        if (shifted) add_bitmap(list, target, at(10, 0));  // the old content, shifted by 10 pixels
        add_shape(list, sq, at(28, 8));
        auto sync = b->render_offscreen(target, std::move(list), render::StageQuality::High, {0, 0, 30, 10});
        ASSERT_NE(sync, nullptr);
        const auto px = bitmap_pixels(*b, target);
        EXPECT_EQ(pixel(px, 30, 29, 9), (std::array<uint8_t, 4>{0, 0, 255, 255}));
        EXPECT_EQ(pixel(px, 30, 5, 5), (std::array<uint8_t, 4>{255, 0, 0, 255}));
        EXPECT_EQ(pixel(px, 30, 15, 5), shifted ? (std::array<uint8_t, 4>{255, 0, 0, 255})
                                                : (std::array<uint8_t, 4>{0, 255, 0, 255}));
    }
}

}  // namespace
}  // namespace vindle::render_software::test
