// The GPU filters through the renderer: placement, offscreen caches against the
// software renderer, the cache atlas and the filter atlas.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <set>
#include "render/gpu/backend/mesh.hpp"
#include "render/gpu/backend/render_backend.hpp"
#include "render/gpu/buffers/buffer_pool.hpp"
#include "render/gpu/buffers/upload_buffers.hpp"
#include "render/gpu/filters/filter_atlas.hpp"
#include "render/gpu/filters/filters.hpp"
#include "render/gpu/tests/device_fixture.hpp"
#include "render/gpu/tests/filter_test_util.hpp"
#include "render/software/backend.hpp"
#include "render/software/filters/filters.hpp"
#include "render/software/tests/backend_support.hpp"

// ---------------------------------------------------------------- through the renderer

namespace vindle::render::gpu {
namespace {

namespace st = vindle::render_software::test;
using vindle::render_software::BackendOptions;
using vindle::render_software::SoftwareRenderBackend;

// Checks one axis of the clipping at a time. A negative point cuts that many pixels off the front
// of the result, a positive one moves the start inside the destination, and the size is what
// remains of both. For point -10, result 100 and destination 50: cut 10, at 0, and the smaller of
// 90 and 50, so 50.
TEST(GpuFilterPlacement, ClippedToTheDestination) {
    struct Row {
        int32_t point;
        uint32_t result, destination;
        FilterPlacement want;
    };
    // The last three rows are the empty cases. Point 50 starts right at the end of a 50 wide
    // destination. Point 70 would leave 50 - 70, and point -200 would leave 100 - 200; the sizes
    // are unsigned, so these must come out as 0 and not wrap to a huge number.
    const Row rows[] = {{-10, 100, 50, {10, 0, 50}}, {-5, 100, 50, {5, 0, 50}}, {20, 100, 50, {0, 20, 30}},
                        {50, 100, 50, {0, 50, 0}},   {70, 10, 50, {0, 70, 0}},  {-200, 100, 50, {200, 0, 0}}};
    for (const auto& r : rows) {
        const auto p = place_filter_result(r.point, r.result, r.destination);
        EXPECT_EQ(p.cut, r.want.cut) << r.point;
        EXPECT_EQ(p.at, r.want.at) << r.point;
        EXPECT_EQ(p.size, r.want.size) << r.point;
    }
}

// Peak signal-to-noise ratio in decibels over all bytes, alpha included; higher means closer. The
// loop runs over the length of a, so b must be at least as long: compare the sizes before the
// call. When every byte is off by one the mean squared error is 1 and the result is about 48.1.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    // Equal buffers would divide by zero below, so they get 99, a finite value that passes the
    // threshold and can still be recorded. Two empty buffers end here too.
    if (se == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (se / double(a.size())));
}

// Shared by the renderer, cache atlas and filter atlas tests. It builds GPU and software renderers
// of one size and scale, so their frames can be compared byte by byte.
class GpuFilterRenderer : public testing::GpuDeviceTest {
protected:
    static constexpr uint32_t W = 120, H = 90;
    // Each call gives a new renderer with its own picture target, but all of them use the
    // fixture's device d. Counters and switches in core() belong to one renderer, while a setting
    // changed through d->filters() stays for the next renderer made in the same test.
    std::unique_ptr<GpuRenderBackend<PictureTarget>> make_gpu() {
        return std::make_unique<GpuRenderBackend<PictureTarget>>(d, PictureTarget(d->device, W, H),
                                                                 ViewportDimensions{W, H, 1.0});
    }
    std::unique_ptr<SoftwareRenderBackend> make_soft() {
        return std::make_unique<SoftwareRenderBackend>(ViewportDimensions{W, H, 1.0},
                                                       BackendOptions{.worker = false});
    }
    // Takes over the sync handle and returns the pixels as tightly packed RGBA rows. A failed
    // resolve is only an EXPECT here and can leave the result short or empty, so callers assert
    // the size before they index into it.
    static std::vector<uint8_t> read(RenderBackend& r, std::unique_ptr<SyncHandle> sync, uint32_t w,
                                     uint32_t h) {
        std::vector<uint8_t> out;
        auto ok = r.resolve_sync_handle(std::move(sync), [&](std::span<const uint8_t> px, uint32_t pitch) {
            // The rows of the mapped pixels can be further apart than their width, so each row is
            // copied on its own. With w = 50 and a pitch of 256, row 2 starts at byte 512 and 200
            // bytes are taken; the other 56 are padding and must not reach the comparison.
            for (uint32_t y = 0; y < h; ++y)
                out.insert(out.end(), px.begin() + size_t(y) * pitch, px.begin() + size_t(y) * pitch + w * 4);
        });
        EXPECT_TRUE(ok.has_value());
        return out;
    }
};

// Filters a 100 x 100 picture into a 50 x 50 texture at (-10, -5), so only the part of the result
// from (10, 5) to (60, 55) lands inside. The software filter gives the expected pixels.
TEST_F(GpuFilterRenderer, ApplyFilterClipsAtTheDestination) {
    auto gpu = make_gpu();
    const auto px = picture(100, 100, 12, 17);
    auto source = gpu->register_bitmap(Bitmap(100, 100, BitmapFormat::Rgba, px));
    auto dest = gpu->create_empty_texture(50, 50);
    ASSERT_TRUE(source && dest);
    const Filter filter = blur_filter(4, 4, 1);
    // The negative destination point is the case under test: 10 columns and 5 rows of the result
    // fall off the left and top, and the excess on the right and bottom is dropped too.
    auto sync = gpu->apply_filter(*source, {0, 0}, {100, 100}, *dest, {-10, -5}, filter);
    ASSERT_TRUE(sync);
    const auto got = read(*gpu, std::move(sync), 50, 50);
    ASSERT_EQ(got.size(), 50u * 50 * 4);
    // The CPU blur of the whole picture, from (10, 5).
    auto whole = px;
    // The filter works in place on the copy. The whole picture is blurred before the window is cut
    // out, because pixels near the window's edge take colour from neighbours outside it; cutting
    // first would give other edge values.
    render_software::filters::apply({whole, 100, 100}, std::span(&filter, 1));
    std::vector<uint8_t> want;
    // Rows 5 to 54 and columns 10 to 59 of the 100 wide picture. Row 5 begins at byte (5 * 100 +
    // 10) * 4 = 2040 and gives 200 bytes.
    for (uint32_t y = 5; y < 55; ++y)
        want.insert(want.end(), whole.begin() + (y * 100 + 10) * 4, whole.begin() + (y * 100 + 60) * 4);
    const Diff dd = diff(got, want);
    // One level of difference per channel is allowed, as the GPU and the CPU may round
    // differently.
    EXPECT_LE(dd.max, 1) << describe(dd);
    // Nothing lands inside: no handle, the destination's version still grows.
    auto& texture = static_cast<Texture&>(dest->impl());
    const uint64_t version = texture.version.load();
    // At x = 50 the clipped width is 0, the same case as the fourth row of the placement test. The
    // returned handle is null, so a caller has to be ready for no handle even when the arguments
    // are valid.
    EXPECT_FALSE(gpu->apply_filter(*source, {0, 0}, {100, 100}, *dest, {50, 0}, filter));
    EXPECT_EQ(texture.version.load(), version + 1);
}

// Draws a blue rectangle offscreen into a red registered bitmap and into a red cache texture. What
// remains beside the rectangle tells whether the old pixels were kept. The test also counts how
// each render, even one on a lost device, bumps the change counters.
TEST_F(GpuFilterRenderer, OffscreenRenderStartsClearOnlyForCacheBitmaps) {
    using P = std::array<uint8_t, 4>;
    auto gpu = make_gpu();
    std::vector<uint8_t> red(16 * 8 * 4);
    // Sets red and alpha of each pixel to 255; green and blue stay 0 from the vector's initial
    // fill.
    for (size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
    auto bitmap = gpu->register_bitmap(Bitmap(16, 8, BitmapFormat::Rgba, red));
    auto cache = gpu->create_empty_texture(16, 8);
    ASSERT_TRUE(bitmap && cache);
    // The way a texture was made decides this mark: registered with pixels it is written freely,
    // created empty it is written by caches. The pixel checks below show the difference in
    // behaviour between the two.
    EXPECT_EQ(static_cast<Texture&>(bitmap->impl()).written, Written::Freely);
    EXPECT_EQ(static_cast<Texture&>(cache->impl()).written, Written::ByCaches);
    // The cache is drawn red as a cache first.
    {
        std::vector<BitmapCacheEntry> entries;
        // No commands, only an opaque red clear. Without it the cache would hold no visible old
        // pixels, and a transparent pixel after the offscreen render would not show that anything
        // had been dropped.
        entries.push_back(BitmapCacheEntry{.commands = {}, .handle = *cache, .clear = Color{255, 0, 0, 255}});
        gpu->submit_frame(Color{255, 255, 255, 255}, CommandList{}, std::move(entries));
    }
    for (StageQuality q : {StageQuality::Low, StageQuality::High}) {
        // Both targets go through the same steps, and the loop compares pointers later to know
        // which one it has. The bitmap still carries the rectangle from the Low round in the High
        // round; that changes nothing, as the same rectangle is drawn again.
        for (const auto* h : {&*bitmap, &*cache}) {
            auto& texture = static_cast<Texture&>(h->impl());
            const uint64_t version = texture.version.load();
            // Two counters are watched: the version belongs to this one texture, texture_changes
            // to the whole renderer. Both are read just before the call so that the checks see
            // this render alone.
            const uint64_t changes = gpu->core().texture_changes;
            CommandList l;
            // The matrix scales a unit square to 4 x 8 pixels at the origin, so columns 0 to 3
            // turn blue. Of the probed pixels (1, 3) is inside and (10, 3) is outside.
            l.draw_rect(Color{0, 0, 255, 255}, Matrix{4.0f, 0.0f, 0.0f, 8.0f, {}, {}});
            auto sync = gpu->render_offscreen(*h, std::move(l), q, PixelRegion{0, 0, 16, 8});
            ASSERT_TRUE(sync);
            EXPECT_EQ(texture.version.load(), version + 1);
            EXPECT_EQ(gpu->core().texture_changes, changes + 1);
            const auto got = read(*gpu, std::move(sync), 16, 8);
            ASSERT_EQ(got.size(), 16u * 8 * 4);
            auto at = [&](uint32_t x, uint32_t y) {
                // The offset of a pixel in the packed rows: (10, 3) is at (3 * 16 + 10) * 4 = 232.
                const uint8_t* p = got.data() + (size_t(y) * 16 + x) * 4;
                return P{p[0], p[1], p[2], p[3]};
            };
            EXPECT_EQ(at(1, 3), (P{0, 0, 255, 255})) << int(q);
            // A bitmap keeps its pixels under the drawing; a cache's old pixels are not kept.
            if (h == &*bitmap)
                EXPECT_EQ(at(10, 3), (P{255, 0, 0, 255})) << int(q);
            else
                EXPECT_EQ(at(10, 3), (P{0, 0, 0, 0})) << int(q);
        }
    }
    // A lost device: no handle, the change is still counted.
    d->shared->lost.set();
    // Read again here, because the loop above has moved the counter on by one for each of its
    // renders.
    const uint64_t changes = gpu->core().texture_changes;
    EXPECT_EQ(gpu->render_offscreen(*bitmap, {}, StageQuality::High, PixelRegion{0, 0, 16, 8}), nullptr);
    EXPECT_EQ(gpu->core().texture_changes, changes + 1);
}

// Draws the same filtered cache with the GPU and the software renderer and compares whole frames
// by PSNR. The lists cover a blur, a glow, and a drop shadow followed by a blur, so the order
// within a chain counts as well.
TEST_F(GpuFilterRenderer, FilteredCachesMatchTheSoftwareRenderer) {
    // Converts to 16.16 fixed point by scaling with 65536 and dropping the remainder: 0.785
    // becomes 51445. Fixed8 values are given raw in 8.8, so 512 is 2.0 and 256 is 1.0.
    auto fx = [](double v) { return swf::Fixed16(int32_t(v * 65536)); };
    std::vector<std::vector<Filter>> lists;
    lists.push_back({blur_filter(6, 3, 2)});
    lists.push_back({Filter::make<FilterKind::GlowFilter>(swf::GlowFilter{
        {255, 200, 0, 255}, fx(5), fx(5), swf::Fixed8(int16_t(512)), swf::GlowFilterFlags{0x21}})});
    lists.push_back(
        {Filter::make<FilterKind::DropShadowFilter>(swf::DropShadowFilter{{0, 0, 0, 180},
                                                                          fx(4),
                                                                          fx(4),
                                                                          fx(0.785),
                                                                          fx(5),
                                                                          swf::Fixed8(int16_t(256)),
                                                                          swf::DropShadowFilterFlags{0x21}}),
         blur_filter(2, 2, 1)});
    for (size_t i = 0; i < lists.size(); ++i) {
        std::vector<uint8_t> frames[2];
        // Round 0 is the GPU and round 1 the software renderer. Everything up to the submit goes
        // through the common RenderBackend interface, so both get the same commands; only reading
        // the frame back needs the concrete type, and the casts there rely on this numbering.
        for (int which = 0; which < 2; ++which) {
            std::unique_ptr<RenderBackend> r;
            if (which == 0)
                r = make_gpu();
            else
                r = make_soft();
            auto cache = r->create_empty_texture(80, 60);
            ASSERT_TRUE(cache);
            CommandList inner;
            // Twips are twentieths of a pixel, so 20 * 20 is 20 pixels. The rectangle covers (20,
            // 15) to (60, 45) of the 80 x 60 cache, which leaves a transparent border for the
            // blur, glow and shadow to spread into.
            inner.draw_rect(Color{40, 120, 220, 255},
                            Matrix{40.0f, 0.0f, 0.0f, 30.0f, Twips(20 * 20), Twips(15 * 20)});
            // Partly transparent and wholly over the first rectangle, from (30, 25) to (50, 45),
            // so blending inside the cache is compared too.
            inner.draw_rect(Color{220, 30, 30, 200},
                            Matrix{20.0f, 0.0f, 0.0f, 20.0f, Twips(30 * 20), Twips(25 * 20)});
            std::vector<BitmapCacheEntry> entries;
            entries.push_back(
                BitmapCacheEntry{.commands = std::move(inner), .filters = lists[i], .handle = *cache});
            CommandList frame;
            // The cache covers (20, 15) to (100, 75) of the 120 x 90 frame, so nothing of the
            // filtered result is cut off by the frame's edge.
            frame.render_bitmap(*cache, st::at(20, 15), false, PixelSnapping::Never,
                                PixelRegion{0, 0, 80, 60});
            r->submit_frame(Color{255, 255, 255, 255}, std::move(frame), std::move(entries));
            if (which == 0)
                frames[0] = static_cast<GpuRenderBackend<PictureTarget>&>(*r).last_frame()->rgba;
            else
                frames[1] = st::frame_pixels(static_cast<SoftwareRenderBackend&>(*r));
        }
        // Has to stop the test on a mismatch, since psnr indexes the second buffer by the length
        // of the first.
        ASSERT_EQ(frames[0].size(), frames[1].size());
        const double p = psnr(frames[0], frames[1]);
        // 35 dB is a mean squared error of about 20.6, or roughly 4.5 levels per byte. The measure
        // is an average, so a few pixels may differ by more; the message adds the details of the
        // difference.
        EXPECT_GE(p, 35.0) << "list " << i << ": " << describe(diff(frames[0], frames[1]));
        RecordProperty("cache_psnr_" + std::to_string(i), std::to_string(p));
    }
}

}  // namespace
}  // namespace vindle::render::gpu

// ---------------------------------------------------------------- cache atlas

namespace vindle::render::gpu {
namespace {

// Pins the packing rules. Caches are sorted by falling height and set side by side on shelves, and
// the sides of a page are rounded up to a power of two. Each placed rectangle keeps its index into
// the input, as sorting changes the order.
TEST(GpuCacheAtlas, ShelvesAndPages) {
    // The widths add up to 190 and the tallest is 80, so one shelf on a 256 x 128 page is enough.
    // Each x0 is the sum of the widths before it: 0, 100, 160.
    auto pages = pack_cache_pages({{100, 80}, {60, 80}, {30, 20}});
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].width, 256u);
    EXPECT_EQ(pages[0].height, 128u);
    ASSERT_EQ(pages[0].placed.size(), 3u);
    EXPECT_EQ(pages[0].placed[0].x0, 0u);
    EXPECT_EQ(pages[0].placed[1].x0, 100u);
    EXPECT_EQ(pages[0].placed[2].x0, 160u);
    // Tallest first, equal heights in queue order.
    pages = pack_cache_pages({{10, 5}, {20, 30}, {30, 30}, {40, 5}});
    std::vector<size_t> order;
    for (const auto& p : pages[0].placed) order.push_back(p.index);
    // Heights 5, 30, 30, 5 give the indices 1, 2, 0, 3. The sort has to be stable, or caches of
    // equal height could change places.
    EXPECT_EQ(order, (std::vector<size_t>{1, 2, 0, 3}));
    // Past the right edge: a new shelf; past the bottom: a new page, with the rest.
    pages = pack_cache_pages({{600, 500}, {500, 500}, {500, 100}, {300, 40}});
    // 600 + 500 is past 1024, so the second cache opens a shelf at y = 500 and the third follows
    // it at x = 500. The fourth finds 1000 pixels used on that shelf, and a shelf at y = 1000
    // would end at 1040, so it starts page 1.
    ASSERT_EQ(pages.size(), 2u);
    ASSERT_EQ(pages[0].placed.size(), 3u);
    EXPECT_EQ(pages[0].placed[1].x0, 0u);
    EXPECT_EQ(pages[0].placed[1].y0, 500u);
    EXPECT_EQ(pages[0].placed[2].x0, 500u);
    EXPECT_EQ(pages[0].placed[2].y0, 500u);
    EXPECT_EQ(pages[0].width, 1024u);
    EXPECT_EQ(pages[0].height, 1024u);
    ASSERT_EQ(pages[1].placed.size(), 1u);
    EXPECT_EQ(pages[1].placed[0].index, 3u);
    // 300 x 40 rounded up. The last page is sized by what it holds and not by the page before it.
    EXPECT_EQ(pages[1].width, 512u);
    EXPECT_EQ(pages[1].height, 64u);
    // Zero still gives a side of 1, so a page side is never 0.
    EXPECT_EQ(atlas_page_side(0), 1u);
    EXPECT_EQ(atlas_page_side(1), 1u);
    EXPECT_EQ(atlas_page_side(129), 256u);
    EXPECT_TRUE(pack_cache_pages({}).empty());
}

class GpuCacheAtlasTest : public GpuFilterRenderer {};

// The lookup has to go down into nested command lists. Cache a is drawn only inside a blend, which
// is itself inside the mask of an alpha mask with empty content, so a search of the top level, or
// of the masked content alone, would miss it.
TEST_F(GpuCacheAtlasTest, NeededByNestedDraws) {
    auto gpu = make_gpu();
    auto a = gpu->create_empty_texture(8, 8);
    auto b = gpu->create_empty_texture(8, 8);
    CacheAtlas atlas;
    atlas.caches.push_back({{}, {}, *a});
    CommandList inner;
    inner.render_bitmap(*a, Transform{}, false, PixelSnapping::Never, PixelRegion{0, 0, 8, 8});
    CommandList mask;
    mask.blend(std::move(inner), RenderBlendMode::builtin(swf::BlendMode::Multiply), TwipsRect{});
    CommandList outer;
    outer.render_alpha_mask(CommandList{}, std::move(mask));
    EXPECT_TRUE(atlas.is_needed_by(outer));
    CommandList other;
    other.render_bitmap(*b, Transform{}, false, PixelSnapping::Never, PixelRegion{0, 0, 8, 8});
    // Texture b has the same size as a but was never put into the atlas, so the match is by
    // texture and not by shape.
    EXPECT_FALSE(atlas.is_needed_by(other));
    EXPECT_TRUE(atlas.holds(*a));
    EXPECT_FALSE(atlas.holds(*b));
}

// Submits one frame twice, with the cache atlas off and on, and expects identical bytes. The four
// caches differ in size and content: one has a mask and one has a filter.
TEST_F(GpuCacheAtlasTest, AtlasDrawsEqualCachesDrawnOneByOne) {
    std::vector<uint8_t> frames[2];
    uint64_t pages[2] = {0, 0};
    for (int on = 0; on < 2; ++on) {
        // A new renderer for each round, so the page counter starts afresh. The shape is
        // registered again as well, because its handle comes from the renderer that will draw it.
        auto gpu = make_gpu();
        gpu->core().cache_atlas_on = on == 1;
        st::Styles styles;
        auto circle =
            st::fill_shape(*gpu, styles, swf::FillStyle(swf::Color{20, 160, 60, 255}), st::circle(10, 10, 9));
        std::vector<BitmapCacheEntry> entries;
        CommandList frame;
        const std::pair<uint32_t, uint32_t> sizes[] = {{30, 24}, {40, 40}, {22, 30}, {50, 12}};
        for (size_t i = 0; i < 4; ++i) {
            auto cache = gpu->create_empty_texture(sizes[i].first, sizes[i].second);
            ASSERT_TRUE(cache);
            CommandList inner;
            // The red value 60 * i gives each cache its own colour, so a cache drawn from another
            // one's place on the page would show up in the comparison.
            inner.draw_rect(Color{uint8_t(60 * i), 40, 200, 255},
                            Matrix{20.0f, 0.0f, 0.0f, 10.0f, Twips(40), Twips(40)});
            // In the last cache, only 12 pixels high, the circle reaches down to about y = 21. On
            // a shared page it has to be clipped to the cache's own rectangle, or it would run
            // into whatever lies below.
            inner.render_shape(circle, st::at(double(i), 2));
            if (i == 1) {
                // A masked draw: the page needs a stencil buffer.
                inner.push_mask();
                inner.draw_rect(Color{0, 0, 0, 255},
                                Matrix{10.0f, 0.0f, 0.0f, 10.0f, Twips(100), Twips(100)});
                inner.activate_mask();
                // Yellow covers the whole 40 x 40 cache, but the mask lets it through only in the
                // 10 x 10 square at (5, 5).
                inner.draw_rect(Color{250, 250, 0, 255}, Matrix{40.0f, 0.0f, 0.0f, 40.0f, {}, {}});
                inner.deactivate_mask();
                // The mask shape is drawn a second time with the same matrix, between
                // deactivate_mask and pop_mask, to close the masked draw.
                inner.draw_rect(Color{0, 0, 0, 255},
                                Matrix{10.0f, 0.0f, 0.0f, 10.0f, Twips(100), Twips(100)});
                inner.pop_mask();
            }
            std::vector<Filter> filters;
            // One filtered cache among unfiltered ones, so the test also covers filters applied to
            // a cache drawn through a page.
            if (i == 2) filters.push_back(blur_filter(3, 3, 1));
            entries.push_back(
                BitmapCacheEntry{.commands = std::move(inner), .filters = filters, .handle = *cache});
            // Neighbours overlap in the frame: cache 1 ends at x = 73 and cache 2 begins at 61.
            // The order of the draws is therefore part of what is compared.
            frame.render_bitmap(*cache, st::at(5 + 28.0 * i, 10 + 5.0 * i), false, PixelSnapping::Never,
                                PixelRegion{0, 0, sizes[i].first, sizes[i].second});
        }
        gpu->submit_frame(Color{255, 255, 255, 255}, std::move(frame), std::move(entries));
        frames[on] = gpu->last_frame()->rgba;
        pages[on] = gpu->core().cache_atlas_pages;
    }
    // The counters prove that the two rounds took different roads. Without them, equal frames
    // could just mean that the atlas was never used.
    EXPECT_EQ(pages[0], 0u);
    EXPECT_EQ(pages[1], 1u);
    const Diff dd = diff(frames[0], frames[1]);
    // Exact equality is asked for here, unlike in the software comparison: both rounds run on the
    // same device and should differ only in where the caches are drawn.
    EXPECT_EQ(dd.max, 0) << describe(dd);
}

// The same on and off comparison for caches that contain blends, one mode per cache. The modes are
// chosen so that some caches can share a page and others cannot.
TEST_F(GpuCacheAtlasTest, CachesWithBlendsEqualCachesDrawnOneByOne) {
    // Blends drawn from layers stay in the page; a Difference (a backdrop copy)
    // and an Alpha inside a Layer send their caches to be drawn on their own.
    const swf::BlendMode modes[] = {swf::BlendMode::Multiply,   swf::BlendMode::Add,
                                    swf::BlendMode::Layer,      swf::BlendMode::Screen,
                                    swf::BlendMode::Difference, swf::BlendMode::Layer};
    std::vector<uint8_t> frames[2];
    uint64_t pages[2] = {0, 0}, layers[2] = {0, 0};
    for (int on = 0; on < 2; ++on) {
        auto gpu = make_gpu();
        gpu->core().cache_atlas_on = on == 1;
        std::vector<BitmapCacheEntry> entries;
        CommandList frame;
        for (size_t i = 0; i < std::size(modes); ++i) {
            auto cache = gpu->create_empty_texture(36, 30);
            ASSERT_TRUE(cache);
            CommandList inner;
            inner.draw_rect(Color{uint8_t(40 * i), 160, 90, 255},
                            Matrix{24.0f, 0.0f, 0.0f, 20.0f, Twips(60), Twips(60)});
            CommandList blended;
            // Two overlapping draws: the blend needs a layer.
            blended.draw_rect(Color{200, 40, uint8_t(30 * i), 180},
                              Matrix{20.0f, 0.0f, 0.0f, 16.0f, Twips(200), Twips(160)});
            blended.draw_rect(Color{20, 40, 220, 150},
                              Matrix{12.0f, 0.0f, 0.0f, 12.0f, Twips(300), Twips(260)});
            // The second Layer entry gets an Alpha blend inside it, which sets it apart from the
            // plain Layer at index 2. Its bounds are 12 to 22 by 10 to 20 pixels, the area of the
            // rectangle it draws.
            if (i == 5) {
                CommandList alpha;
                alpha.draw_rect(Color{0, 0, 0, 128},
                                Matrix{10.0f, 0.0f, 0.0f, 10.0f, Twips(240), Twips(200)});
                blended.blend(std::move(alpha), RenderBlendMode::builtin(swf::BlendMode::Alpha),
                              TwipsRect{Twips(240), Twips(440), Twips(200), Twips(400)});
            }
            // The bounds are given as x range, then y range: 8 to 32 by 6 to 28 pixels. They
            // enclose both blended rectangles, which together span 10 to 30 by 8 to 25.
            inner.blend(std::move(blended), RenderBlendMode::builtin(modes[i]),
                        TwipsRect{Twips(160), Twips(640), Twips(120), Twips(560)});
            entries.push_back(BitmapCacheEntry{.commands = std::move(inner), .handle = *cache});
            // Three columns and two rows. The steps of 38 and 34 pixels are larger than the 36 x
            // 30 caches, so they do not overlap in the frame.
            frame.render_bitmap(*cache, st::at(4 + 38.0 * double(i % 3), 4 + 34.0 * double(i / 3)), false,
                                PixelSnapping::Never, PixelRegion{0, 0, 36, 30});
        }
        gpu->submit_frame(Color{255, 255, 255, 255}, std::move(frame), std::move(entries));
        frames[on] = gpu->last_frame()->rgba;
        pages[on] = gpu->core().cache_atlas_pages;
        const auto& counts = gpu->core().blend_counts;
        layers[on] = counts.atlas_layers;
        RecordProperty("blend_counts_" + std::to_string(on),
                       std::to_string(counts.layer_textures) + " own, " +
                           std::to_string(counts.atlas_layers) + " in atlases, " +
                           std::to_string(counts.backdrops) + " backdrops");
    }
    EXPECT_EQ(pages[0], 0u);
    EXPECT_EQ(pages[1], 1u);
    // At least one blend layer has to come from an atlas; a page that held only caches without
    // layers would not test the blends in it.
    EXPECT_GT(layers[1], 0u);
    const Diff dd = diff(frames[0], frames[1]);
    EXPECT_EQ(dd.max, 0) << describe(dd);
}

}  // namespace
}  // namespace vindle::render::gpu

// ---------------------------------------------------------------- filter atlas

namespace vindle::render::gpu {
namespace {

// Shows which filter lists can become an atlas chain, and how far a glow or a blur step widens the
// rectangle it has to work on. The second argument of chain is true for the computed way and false
// for the drawn way, which takes less.
TEST(GpuFilterAtlas, Chains) {
    auto fx = [](double v) { return swf::Fixed16(int32_t(v * 65536)); };
    const Filter b = blur_filter(4, 4, 1);
    const Filter m = Filter::make<FilterKind::ColorMatrixFilter>(swf::ColorMatrixFilter{});
    const Filter shadow =
        Filter::make<FilterKind::DropShadowFilter>(swf::DropShadowFilter{{0, 0, 0, 255},
                                                                         fx(2),
                                                                         fx(2),
                                                                         fx(0),
                                                                         fx(4),
                                                                         swf::Fixed8(int16_t(256)),
                                                                         swf::DropShadowFilterFlags{0x01}});
    const Filter bevel = Filter::make<FilterKind::BevelFilter>(swf::BevelFilter{});
    // An empty list gives no chain. One filter without an atlas form, here the bevel, rules out
    // the whole list, even after a blur that would be accepted alone.
    EXPECT_FALSE(AtlasFilter::chain({}, true));
    EXPECT_FALSE(AtlasFilter::chain(std::vector<Filter>{b, bevel}, true));
    // The drawn way refuses a chain of two and a colour matrix; a single blur is accepted.
    EXPECT_FALSE(AtlasFilter::chain(std::vector<Filter>{b, b}, false));
    EXPECT_FALSE(AtlasFilter::chain(std::vector<Filter>{m}, false));
    EXPECT_TRUE(AtlasFilter::chain(std::vector<Filter>{b}, false));
    const auto chain = AtlasFilter::chain(std::vector<Filter>{shadow, m, b}, true);
    ASSERT_TRUE(chain);
    ASSERT_EQ(chain->size(), 3u);
    // A drop shadow has no kind of its own: it is a glow with an offset. Distance 4 at angle 0
    // gives x = -4, with the sign turned round because the offset says where to read from, not
    // where the shadow falls.
    EXPECT_EQ((*chain)[0].kind, AtlasFilter::Kind::Glow);
    EXPECT_FLOAT_EQ((*chain)[0].offset.first, -4);
    EXPECT_EQ((*chain)[0].blur().passes(), 1);
    // A drop shadow at distance 4, angle 0: 5 more pixels left and right, 1 up and down.
    const URect grown = after_glow({10, 10, 20, 20}, {10, 10, 20, 20}, (*chain)[0].offset, 100, 100);
    // On x it is the 4 pixels of the offset and 1 more, on y just the 1. Both sides grow alike,
    // although the shadow moves only one way.
    EXPECT_EQ(grown, (URect{5, 9, 25, 21}));
    // A horizontal step of width 5 adds 3 pixels on the left and right, half the width rounded up,
    // and leaves y as it is.
    EXPECT_EQ(widen_for_step({10, 10, 20, 20}, {true, 5}, 100, 100), (URect{7, 10, 23, 20}));
    // The vertical step would reach from -2 to 102; it is cut to the 100 pixel texture. The
    // coordinates are unsigned, so the lower side has to stop at 0 before it wraps.
    EXPECT_EQ(widen_for_step({1, 1, 20, 99}, {false, 5}, 100, 100), (URect{1, 0, 20, 100}));
}

// The data is kept at the front and the tail is filled with zeros: 48 bytes become 64, while 64
// bytes are left at their size. Empty input still gives one byte, so the upload is never of size
// zero.
TEST(GpuFilterAtlas, UploadPadding) {
    EXPECT_EQ(padded_upload_bytes({}).size(), 1u);
    const std::vector<uint8_t> b48(48, 7), b64(64, 7);
    const auto p48 = padded_upload_bytes(b48);
    EXPECT_EQ(p48.size(), 64u);
    EXPECT_EQ(p48[47], 7);
    EXPECT_EQ(p48[48], 0);
    EXPECT_EQ(padded_upload_bytes(b64).size(), 64u);
}

class GpuFilterAtlasTest : public GpuFilterRenderer {};

// Size limits for entering the filter atlas, tested at the last accepted size and one pixel above
// it. The limit depends on the chain: 1024 for one small blur, 256 for a chain of two.
TEST_F(GpuFilterAtlasTest, Admission) {
    auto& blur = d->filters().blur;
    // Nothing is drawn into these textures; they only give the admission test a size to judge.
    auto tex = [&](uint32_t w, uint32_t h) {
        return d->device.create_texture({.size = {w, h, 1}, .usage = vgpu::TEXTURE_BINDING});
    };
    auto one = *AtlasFilter::chain(std::vector<Filter>{blur_filter(4, 4, 1)}, true);
    auto two = *AtlasFilter::chain(std::vector<Filter>{blur_filter(4, 4, 1), blur_filter(2, 2, 1)}, true);
    auto big = *AtlasFilter::chain(std::vector<Filter>{blur_filter(32, 32, 1)}, true);
    EXPECT_TRUE(filter_atlas_admits(tex(1024, 100), one, blur));
    EXPECT_FALSE(filter_atlas_admits(tex(1025, 100), one, blur));
    EXPECT_TRUE(filter_atlas_admits(tex(256, 256), two, blur));
    // Refused for its width alone. A texture of 257 x 10 has far fewer pixels than the accepted
    // 256 x 256, so the limit is on the side and not on the area.
    EXPECT_FALSE(filter_atlas_admits(tex(257, 10), two, blur));
    // A blur the reduction would shrink: at full size up to 512, on its own above.
    EXPECT_TRUE(filter_atlas_admits(tex(512, 40), big, blur));
    EXPECT_FALSE(filter_atlas_admits(tex(513, 40), big, blur));
    // A cache taller than the device's atlas side takes the single-filter road.
    EXPECT_EQ(filter_atlas_side(800), 800u);
    // The atlas side follows the device's limit up to a cap: 800 stays 800, while 16384 is brought
    // down to 2048.
    EXPECT_EQ(filter_atlas_side(16384), 2048u);
    EXPECT_FALSE(filter_atlas_admits(tex(100, 900), one, blur, filter_atlas_side(800)));
    // A height equal to the atlas side still fits; the bound is inclusive.
    EXPECT_TRUE(filter_atlas_admits(tex(100, 800), one, blur, filter_atlas_side(800)));
}

// Draws caches of the given filter lists in one frame; the frame and the atlases applied.
std::pair<std::vector<uint8_t>, uint64_t> draw_filtered_caches(
    GpuRenderBackend<PictureTarget>& gpu, const std::vector<std::vector<Filter>>& lists) {
    std::vector<BitmapCacheEntry> entries;
    CommandList frame;
    for (size_t i = 0; i < lists.size(); ++i) {
        // Sizes vary with the index, widths from 40 to 60 and heights from 36 down to 32, so the
        // atlas has to handle unequal rectangles.
        const uint32_t w = 40 + 4 * uint32_t(i % 6), h = 36 - 2 * uint32_t(i % 3);
        auto cache = gpu.create_empty_texture(w, h);
        // Gives an empty frame and a count of 0. ASSERT cannot be used in a function that returns
        // a value, so the caller has to check for the empty frame.
        if (!cache) return {};
        CommandList inner;
        inner.draw_rect(Color{40, 120, 220, 255},
                        Matrix{16.0f, 0.0f, 0.0f, 12.0f, Twips(12 * 20), Twips(10 * 20)});
        inner.draw_rect(Color{220, 30, 30, 160},
                        Matrix{8.0f, 0.0f, 0.0f, 8.0f, Twips(18 * 20), Twips(14 * 20)});
        entries.push_back(
            BitmapCacheEntry{.commands = std::move(inner), .filters = lists[i], .handle = *cache});
        frame.render_bitmap(*cache, st::at(2 + 45.0 * double(i % 3), 2 + 40.0 * double(i / 3)), false,
                            PixelSnapping::Never, PixelRegion{0, 0, w, h});
    }
    // The counter runs for the life of the renderer; the difference leaves only the atlases of
    // this frame.
    const uint64_t before = gpu.core().filter_atlas.atlases_applied;
    gpu.submit_frame(Color{255, 255, 255, 255}, std::move(frame), std::move(entries));
    return {gpu.last_frame()->rgba, gpu.core().filter_atlas.atlases_applied - before};
}

// Renders the same filtered caches in three ways: drawn one by one, through a drawn atlas, and
// through a computed atlas. All frames have to match exactly, so the choice of way can never be
// seen in the picture.
TEST_F(GpuFilterAtlasTest, DrawnAtlasEqualsCachesDoneOneByOne) {
    auto fx = [](double v) { return swf::Fixed16(int32_t(v * 65536)); };
    // The strength is raw 8.8 fixed point: 512 is 2.0, 384 is 1.5 and 256 is 1.0.
    auto glow = [&](swf::Color c, double blur, int16_t strength, uint8_t flags) {
        return Filter::make<FilterKind::GlowFilter>(
            swf::GlowFilter{c, fx(blur), fx(blur), swf::Fixed8(strength), swf::GlowFilterFlags{flags}});
    };
    // The angle is in radians. The list uses 0 and a quarter turn, so one shadow is offset along x
    // and the other along y.
    auto shadow = [&](double angle, double distance, uint8_t flags) {
        return Filter::make<FilterKind::DropShadowFilter>(
            swf::DropShadowFilter{{0, 0, 0, 180},
                                  fx(4),
                                  fx(3),
                                  fx(angle),
                                  fx(distance),
                                  swf::Fixed8(int16_t(256)),
                                  swf::DropShadowFilterFlags{flags}});
    };
    // Single blurs, glows and drop shadows (inner, knockout, without blur steps), a blur
    // without steps, and a chain of two (which the drawn atlas leaves to the one-by-one road).
    const std::vector<std::vector<Filter>> lists = {
        {blur_filter(4, 3, 2)},
        {blur_filter(7, 1, 1)},
        {glow({255, 200, 0, 255}, 5, 512, 0x21)},
        {shadow(0, 4, 0x21)},
        {shadow(1.5707963, 3, 0x22)},
        {glow({0, 255, 0, 255}, 3, 384, 0xa1)},
        {glow({0, 0, 255, 200}, 4, 256, 0x41)},
        {glow({255, 0, 255, 255}, 1, 256, 0x21)},
        {blur_filter(1, 1, 1)},
        {blur_filter(3, 3, 1), blur_filter(2, 2, 1)},
    };
    // A reference to the device's own blur, not to a copy, so switching use_compute affects every
    // renderer on this device.
    auto& blur = d->filters().blur;
    struct Way {
        bool computed, atlas;
    };
    // Only one switch changes from each way to the next: first the atlas, then the compute blur.
    // The comparisons below are between neighbours, so a failure points at one of the two.
    const Way ways[] = {{false, false}, {false, true}, {true, true}};
    std::vector<uint8_t> frames[3];
    uint64_t applied[3] = {0, 0, 0};
    for (size_t w = 0; w < 3; ++w) {
        // Set before the renderer is made, so that nothing in the round is built or drawn under
        // the previous setting.
        blur.use_compute = ways[w].computed;
        auto gpu = make_gpu();
        gpu->core().filter_atlas_on = ways[w].atlas;
        auto [frame, n] = draw_filtered_caches(*gpu, lists);
        frames[w] = std::move(frame);
        applied[w] = n;
    }
    // Put back before the first check that could end the test, so the device is not left on the
    // drawn way.
    blur.use_compute = true;
    EXPECT_EQ(applied[0], 0u);
    // Exactly one atlas is applied for the frame; a count of 0 would mean that the second way had
    // quietly done the same as the first.
    EXPECT_EQ(applied[1], 1u);
    EXPECT_EQ(applied[2], 1u);
    // Catches the empty result of a cache that could not be created, before two empty frames are
    // compared and found equal.
    ASSERT_FALSE(frames[0].empty());
    const Diff drawn = diff(frames[0], frames[1]);
    EXPECT_EQ(drawn.max, 0) << "drawn atlas against one by one: " << describe(drawn);
    const Diff computed = diff(frames[1], frames[2]);
    EXPECT_EQ(computed.max, 0) << "drawn atlas against the computed atlas: " << describe(computed);
}

// Checks the names under which the profiler files GPU time. Two caches take different roads in one
// frame, a bevel on its own and a blur through the atlases, so both groups of names have to
// appear.
TEST_F(GpuFilterAtlasTest, PassesNamedPerFilter) {
    auto gpu = make_gpu();
    auto& core = gpu->core();
    core.profiler = std::make_unique<PassProfiler>(d->device, d->queue, true);
    // The profiler can be made without timestamp support but then measures nothing, so the test is
    // skipped and not failed.
    if (!core.profiler->enabled()) GTEST_SKIP() << "no timestamps here";
    core.gpu_passes.emplace();
    // A bevel (no atlas form) on a 100 x 60 cache, and an atlas blur.
    const std::vector<std::vector<Filter>> lists = {
        {Filter::make<FilterKind::BevelFilter>(swf::BevelFilter{})}, {blur_filter(3, 3, 1)}};
    std::vector<BitmapCacheEntry> entries;
    CommandList frame;
    const std::pair<uint32_t, uint32_t> sizes[] = {{100, 60}, {30, 20}};
    for (size_t i = 0; i < 2; ++i) {
        auto cache = gpu->create_empty_texture(sizes[i].first, sizes[i].second);
        ASSERT_TRUE(cache);
        CommandList inner;
        inner.draw_rect(Color{40, 120, 220, 255}, Matrix{10.0f, 0.0f, 0.0f, 10.0f, Twips(100), Twips(100)});
        // The bevel's cache has an opaque clear: it is drawn on its own, not through the cache atlas, and
        // its drawing is timed inside the scope of the filters applied to it.
        entries.push_back(BitmapCacheEntry{.commands = std::move(inner),
                                           .filters = lists[i],
                                           .handle = *cache,
                                           .clear = i == 0 ? Color{255, 255, 255, 255} : Color{}});
        frame.render_bitmap(*cache, st::at(0, 0), false, PixelSnapping::Never,
                            PixelRegion{0, 0, sizes[i].first, sizes[i].second});
    }
    gpu->submit_frame(Color{255, 255, 255, 255}, std::move(frame), std::move(entries));
    // Timings are known only after the GPU has run the frame. The poll waits for that, and the
    // empty frame after it gives the renderer the chance to collect them; the names are read only
    // then.
    d->device.poll(true);
    gpu->submit_frame(Color{255, 255, 255, 255}, CommandList{}, {});
    // A set, since only the presence of a name counts, not how many series or frames carry it.
    std::set<std::string> names;
    for (const auto& series : core.gpu_passes->series) names.insert(series.name);
    std::string all;
    for (const auto& n : names) all += n + "\n";
    for (const char* want :
         {"gpu/Filters/Draw to CAB", "gpu/Filters/Bevel up to 128px", "gpu/Filters/Copy filtered to CAB",
          "gpu/Cache atlas", "gpu/Filter atlas", "gpu/Frame commands"})
        EXPECT_TRUE(names.contains(want)) << want << " not among:\n" << all;
    // The cache atlas times each command by its kind.
    ASSERT_TRUE(core.profiler->times_inside_passes());
    // The blurred cache has a single rectangle and a transparent clear, so it is the one that goes
    // through the cache atlas and yields this entry.
    EXPECT_TRUE(names.contains("gpu/Cache atlas/draw rect")) << all;
}

// The admission rules again with the compute blur off. The size limit for a single blur is the
// same as in the computed way, but the kinds of chain accepted are fewer.
TEST_F(GpuFilterAtlasTest, DrawnAdmission) {
    auto& blur = d->filters().blur;
    blur.use_compute = false;
    auto tex = [&](uint32_t w, uint32_t h) {
        return d->device.create_texture({.size = {w, h, 1}, .usage = vgpu::TEXTURE_BINDING});
    };
    auto one = *AtlasFilter::chain(std::vector<Filter>{blur_filter(4, 4, 1)}, false);
    auto two = *AtlasFilter::chain(std::vector<Filter>{blur_filter(4, 4, 1), blur_filter(2, 2, 1)}, true);
    // Made with true on purpose: with false, chain returns nothing for a colour matrix and there
    // would be no value to take out of the optional.
    auto matrix = *AtlasFilter::chain(
        std::vector<Filter>{Filter::make<FilterKind::ColorMatrixFilter>(swf::ColorMatrixFilter{})}, true);
    EXPECT_TRUE(filter_atlas_admits(tex(1024, 100), one, blur));
    EXPECT_FALSE(filter_atlas_admits(tex(1025, 100), one, blur));
    // Chains the drawn way cannot run, even if made for the computed way.
    EXPECT_FALSE(filter_atlas_admits(tex(64, 64), two, blur));
    EXPECT_FALSE(filter_atlas_admits(tex(64, 64), matrix, blur));
    // Restores the device's setting, and the same chain at the same size is now accepted. The
    // refusal above therefore came from the drawn way and not from the 64 x 64 texture.
    blur.use_compute = true;
    EXPECT_TRUE(filter_atlas_admits(tex(64, 64), two, blur));
}

// Compares whole chains run through the atlas with the same chains run one by one, byte for byte.
// The lists mix lengths and kinds, so filters at the same position in different chains are not
// alike.
TEST_F(GpuFilterAtlasTest, AtlasChainsEqualChainsDoneOneByOne) {
    auto fx = [](double v) { return swf::Fixed16(int32_t(v * 65536)); };
    std::vector<std::vector<Filter>> lists;
    lists.push_back({blur_filter(4, 3, 2)});
    lists.push_back({Filter::make<FilterKind::GlowFilter>(swf::GlowFilter{
        {255, 200, 0, 255}, fx(5), fx(5), swf::Fixed8(int16_t(512)), swf::GlowFilterFlags{0x21}})});
    lists.push_back(
        {Filter::make<FilterKind::DropShadowFilter>(swf::DropShadowFilter{{0, 0, 0, 180},
                                                                          fx(4),
                                                                          fx(4),
                                                                          fx(0),
                                                                          fx(4),
                                                                          swf::Fixed8(int16_t(256)),
                                                                          swf::DropShadowFilterFlags{0x21}}),
         blur_filter(2, 2, 1)});
    {
        swf::ColorMatrixFilter m;
        // Four rows of five, for red, green, blue and alpha, with an added constant in the last
        // column. The colours become one grey, and blue gets 40 more: an opaque (40, 120, 220)
        // turns into (106, 106, 146). Alpha passes unchanged.
        m.matrix = {0.3f, 0.6f, 0.1f, 0, 0, 0.3f, 0.6f, 0.1f, 0, 0, 0.3f, 0.6f, 0.1f, 0, 40, 0, 0, 0, 1, 0};
        lists.push_back(
            {Filter::make<FilterKind::ColorMatrixFilter>(m),
             Filter::make<FilterKind::GlowFilter>(swf::GlowFilter{
                 {0, 255, 0, 255}, fx(3), fx(3), swf::Fixed8(int16_t(384)), swf::GlowFilterFlags{0xa1}})});
    }
    // Both filters have a size of 1 and so no blur steps. The chain still has to pass through the
    // atlas and give the same pixels as the other road.
    lists.push_back(
        {blur_filter(1, 1, 1),
         Filter::make<FilterKind::GlowFilter>(swf::GlowFilter{
             {0, 0, 255, 255}, fx(1), fx(1), swf::Fixed8(int16_t(256)), swf::GlowFilterFlags{0x01}})});
    std::vector<uint8_t> frames[2];
    uint64_t applied[2] = {0, 0};
    for (int on = 0; on < 2; ++on) {
        auto gpu = make_gpu();
        gpu->core().filter_atlas_on = on == 1;
        std::vector<BitmapCacheEntry> entries;
        CommandList frame;
        for (size_t i = 0; i < lists.size(); ++i) {
            // Widths run from 40 to 56, one per chain, so the rectangles in the atlas are not all
            // alike.
            auto cache = gpu->create_empty_texture(40 + 4 * uint32_t(i), 36);
            ASSERT_TRUE(cache);
            CommandList inner;
            inner.draw_rect(Color{40, 120, 220, 255},
                            Matrix{16.0f, 0.0f, 0.0f, 12.0f, Twips(12 * 20), Twips(10 * 20)});
            inner.draw_rect(Color{220, 30, 30, 160},
                            Matrix{8.0f, 0.0f, 0.0f, 8.0f, Twips(18 * 20), Twips(14 * 20)});
            entries.push_back(
                BitmapCacheEntry{.commands = std::move(inner), .filters = lists[i], .handle = *cache});
            frame.render_bitmap(*cache, st::at(2 + 45.0 * (i % 2), 2 + 40.0 * (i / 2)), false,
                                PixelSnapping::Never, PixelRegion{0, 0, 40 + 4 * uint32_t(i), 36});
        }
        gpu->submit_frame(Color{255, 255, 255, 255}, std::move(frame), std::move(entries));
        frames[on] = gpu->last_frame()->rgba;
        // No starting value has to be subtracted, because the renderer is new in each round.
        applied[on] = gpu->core().filter_atlas.atlases_applied;
    }
    EXPECT_EQ(applied[0], 0u);
    // All five chains share one atlas, although they differ in length and some have no blur steps.
    EXPECT_EQ(applied[1], 1u);
    const Diff dd = diff(frames[0], frames[1]);
    EXPECT_EQ(dd.max, 0) << describe(dd);
}

}  // namespace
}  // namespace vindle::render::gpu
