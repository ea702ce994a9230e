/*
 * Exercises an atlas page that hands out rectangles of one bitmap, takes them back when their last
 * holder goes, and keeps a texture in step with the pixels. The cases start from a 16 x 16 page
 * filled with 0xAB, so bytes the atlas wrote stand out from untouched ones. Texture cases add a
 * fake renderer that logs successful uploads. Order matters there: handle_unsynced registers the
 * texture and settles the dirty area, and only after that does sync upload later changes.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "log_capture.hpp"
#include "render/bitmap/atlas.hpp"
#include "test_handles.hpp"

using namespace vindle::render;
using Bytes = std::vector<uint8_t>;

namespace {

// A renderer that records texture registrations and uploads, and fails on request.
class RecordingRenderer final : public RenderBackend {
public:
    // Successful registrations only; a forced failure returns before the count.
    int registered = 0;
    // Regions of successful uploads, in call order. A forced failure leaves no entry, so the size
    // tells how many uploads went through.
    std::vector<PixelRegion> updates;
    // Each flag stays in force until the test clears it, which lets one test fail a call and then
    // retry it.
    bool fail_register = false, fail_update = false;

    ViewportDimensions viewport_dimensions() const override { return {1, 1, 1.0}; }
    void set_viewport_dimensions(ViewportDimensions) override {}
    ShapeHandle register_shape(DistilledShape, BitmapSource&) override { return rtest::test_shape(); }
    std::unique_ptr<SyncHandle> render_offscreen(BitmapHandle, CommandList, StageQuality,
                                                 PixelRegion) override {
        return nullptr;
    }
    void submit_frame(Color, CommandList, std::vector<BitmapCacheEntry>) override {}
    std::expected<BitmapHandle, Error> create_empty_texture(uint32_t, uint32_t) override {
        return rtest::test_bitmap();
    }
    std::expected<BitmapHandle, Error> register_bitmap(Bitmap) override {
        if (fail_register) return std::unexpected(Error::too_large());
        ++registered;
        return rtest::test_bitmap("Atlas");
    }
    std::expected<void, Error> update_texture(const BitmapHandle&, Bitmap, PixelRegion region) override {
        if (fail_update) return std::unexpected(Error::device_lost());
        updates.push_back(region);
        return {};
    }
    std::expected<std::unique_ptr<Context3D>, Error> create_context3d(Context3DProfile) override {
        return std::unexpected(Error::device_lost());
    }
    std::string debug_info() const override { return "Renderer: Recording"; }
    std::string_view name() const override { return "recording"; }
    void set_quality(StageQuality) override {}
    std::expected<PixelBenderShaderHandle, Error> compile_pixelbender_shader(PixelBenderShaderPtr) override {
        return std::unexpected(Error::unimplemented("x"));
    }
    std::expected<PixelBenderOutput, Error> run_pixelbender_shader(
        PixelBenderShaderHandle, const std::vector<PixelBenderShaderArgument>&,
        const PixelBenderTarget&) override {
        return std::unexpected(Error::unimplemented("x"));
    }
    std::expected<void, Error> resolve_sync_handle(std::unique_ptr<SyncHandle>, SyncCallback) override {
        return std::unexpected(Error::unimplemented("x"));
    }
};

BitmapAtlas atlas16() { return BitmapAtlas(Bitmap(16, 16, BitmapFormat::Rgba, Bytes(16 * 16 * 4, 0xAB))); }

// Reads one channel byte of a pixel. The row length of 16 is fixed, so this suits only pages from
// atlas16. For x = 2, y = 1, c = 3 the index is (16 + 2) * 4 + 3 = 75.
uint8_t px(const BitmapAtlas& a, uint32_t x, uint32_t y, int c) {
    return a.bitmap().data()[(y * 16 + x) * 4 + c];
}

}  // namespace

TEST(Atlas, AllocateClearsAndMarksDirty) {
    BitmapAtlas a = atlas16();
    // The initial fill does not count as a change; the page turns dirty with the first allocation.
    EXPECT_FALSE(a.dirty());
    auto r = a.allocate(6, 6);
    ASSERT_TRUE(r.has_value());
    const PixelRegion pr = r->pixel_region();
    EXPECT_EQ(pr.width(), 6u);
    EXPECT_EQ(a.dirty()->x_min, pr.x_min);
    // Scans the whole page, so it catches clearing that spills outside the region as well as
    // clearing that falls short.
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            const bool in = x >= pr.x_min && x < pr.x_max && y >= pr.y_min && y < pr.y_max;
            ASSERT_EQ(px(a, x, y, 0), in ? 0 : 0xAB);
        }
    // A 4 x 4 source lands one pixel in, with a transparent frame around it.
    r->set_region(Bitmap(4, 4, BitmapFormat::Rgba, Bytes(4 * 4 * 4, 0xFF)));
    for (uint32_t y = pr.y_min; y < pr.y_max; ++y)
        for (uint32_t x = pr.x_min; x < pr.x_max; ++x) {
            // In a region 6 wide the source covers columns 1 to 4, leaving columns 0 and 5 as the
            // frame; rows work the same way.
            const bool inner = x > pr.x_min && x < pr.x_max - 1 && y > pr.y_min && y < pr.y_max - 1;
            ASSERT_EQ(px(a, x, y, 3), inner ? 0xFF : 0) << x << "," << y;
        }
    // A 5 x 5 source fits exactly; regions never overlap.
    r->set_region(Bitmap(5, 5, BitmapFormat::Rgba, Bytes(5 * 5 * 4, 0x11)));
    // 6 + 10 = 16, so this request just fits diagonally next to a first region that sits in a
    // corner.
    auto r2 = a.allocate(10, 10);
    ASSERT_TRUE(r2.has_value());
    const PixelRegion q = r2->pixel_region();
    // Disjoint rectangles are separated along at least one axis. The max edges are exclusive, so
    // regions that merely touch pass.
    EXPECT_TRUE(q.x_min >= pr.x_max || q.x_max <= pr.x_min || q.y_min >= pr.y_max || q.y_max <= pr.y_min);
    EXPECT_NE(r2->allocation_id(), r->allocation_id());
    // The pointer value changes from run to run, so only the fixed start and end of the text are
    // compared.
    EXPECT_TRUE(a.debug_text().starts_with("BitmapAtlas { ptr: 0x"));
    EXPECT_TRUE(a.debug_text().ends_with("width: 16, height: 16, format: Rgba }"));
}

TEST(Atlas, NoSpace) {
    BitmapAtlas a = atlas16();
    // A zero side is refused, and a refused request must not mark the page dirty.
    EXPECT_FALSE(a.allocate(0, 5).has_value());
    EXPECT_FALSE(a.dirty());
    EXPECT_FALSE(a.allocate(17, 1).has_value());
    // Regions are kept: dropping one gives its rectangle back.
    std::vector<BitmapAtlasRegion> kept;
    while (auto r = a.allocate(4, 4)) kept.push_back(std::move(*r));
    // 16 / 4 = 4 regions per side, so 16 in all: the page fills without losing space to splitting.
    EXPECT_EQ(kept.size(), 16u);
}

TEST(Atlas, DroppedRegionsComeBackAndMerge) {
    BitmapAtlas a = atlas16();
    EXPECT_TRUE(a.is_empty());
    std::vector<BitmapAtlasRegion> kept;
    while (auto r = a.allocate(4, 4)) kept.push_back(std::move(*r));
    ASSERT_EQ(kept.size(), 16u);
    EXPECT_FALSE(a.is_empty());
    EXPECT_FALSE(a.allocate(8, 4).has_value());
    // A copy holds the rectangle too.
    BitmapAtlasRegion copy = kept[0];
    // Saved while the region is still held, to recognise the rectangle when it is handed out
    // again.
    const auto rect = copy.rect();
    // Removes one of two holders. The copy still keeps the rectangle, so the next allocation has
    // to fail.
    kept.erase(kept.begin());
    EXPECT_FALSE(a.allocate(4, 4).has_value());
    // Overwriting the copy drops the last holder of the first rectangle. From here on copy shares
    // the region now at the front of kept, which matters for the final check.
    copy = kept[0];
    // The rectangle is free again and handed out once more.
    auto again = a.allocate(4, 4);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->rect().x_min, rect.x_min);
    EXPECT_EQ(again->rect().y_min, rect.y_min);
    // Gives the rectangle back so that it can merge with a neighbour.
    again.reset();
    // Two neighbours sharing a whole side merge into room for a larger rectangle.
    auto side_by_side = [&](const BitmapAtlasRegion& r) {
        // All regions here are 4 x 4, so an equal y_min and touching edges mean a whole shared
        // side.
        return r.rect().y_min == rect.y_min && (r.rect().x_min == rect.x_max || r.rect().x_max == rect.x_min);
    };
    auto it = std::find_if(kept.begin(), kept.end(), side_by_side);
    // Which neighbour can merge depends on how the page was split, so both directions are
    // accepted: side by side makes room for 8 x 4, stacked for 4 x 8.
    if (it == kept.end()) {
        auto stacked = [&](const BitmapAtlasRegion& r) {
            return r.rect().x_min == rect.x_min &&
                   (r.rect().y_min == rect.y_max || r.rect().y_max == rect.y_min);
        };
        it = std::find_if(kept.begin(), kept.end(), stacked);
        ASSERT_NE(it, kept.end());
        kept.erase(it);
        EXPECT_TRUE(a.allocate(4, 8).has_value());
    } else {
        kept.erase(it);
        EXPECT_TRUE(a.allocate(8, 4).has_value());
    }
    // The last holder keeps the page from being empty.
    kept.clear();
    // copy still holds a region although kept is now empty.
    EXPECT_FALSE(a.is_empty());
}

TEST(Atlas, WholePageAfterAllDropped) {
    BitmapAtlas a = atlas16();
    {
        std::vector<BitmapAtlasRegion> kept;
        // Mixed sizes from 1 x 2 to 7 x 8 leave uneven free pieces. A size that finds no room is
        // skipped, since the test needs only some regions to be held.
        for (int32_t s : {3, 5, 2, 7, 1, 4, 6})
            if (auto r = a.allocate(s, s + 1)) kept.push_back(std::move(*r));
        EXPECT_FALSE(a.is_empty());
        // Dropped in an order unlike their allocation.
        std::swap(kept.front(), kept.back());
    }
    EXPECT_TRUE(a.is_empty());
    // Succeeds only if the freed pieces have merged back into one 16 x 16 rectangle; enough free
    // area in separate pieces would not do.
    auto whole = a.allocate(16, 16);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->rect().x_max, 16);
}

TEST(Atlas, OversizedSourceIsFatal) {
    BitmapAtlas a = atlas16();
    auto r = a.allocate(6, 6);
    // The source is placed one pixel in, so a width of 6 ends at 1 + 6 = 7, past the 6 the region
    // has. A width of 5 is the largest that fits.
    EXPECT_DEATH(r->set_region(Bitmap(6, 6, BitmapFormat::Rgba, Bytes(6 * 6 * 4))),
                 "assertion failed: x \\+ source.width <= region.x_max");
    // 2 x 2 pixels of 3 bytes make the 12 bytes given, and the size fits the region, so the format
    // is the only mismatch.
    EXPECT_DEATH(r->set_region(Bitmap(2, 2, BitmapFormat::Rgb, Bytes(12))),
                 "Can't copy a region between bitmaps of different formats");
}

TEST(Atlas, TextureSync) {
    RecordingRenderer ren;
    BitmapAtlas a = atlas16();
    auto r = a.allocate(6, 6);
    a.sync(ren);  // never registered: nothing uploaded, dirty kept
    EXPECT_TRUE(ren.updates.empty());
    EXPECT_TRUE(a.dirty().has_value());
    ASSERT_TRUE(a.handle_unsynced(ren).has_value());
    EXPECT_EQ(ren.registered, 1);
    // Registration takes the current pixels with it, so the pending area is settled without a
    // separate upload.
    EXPECT_FALSE(a.dirty());
    a.sync(ren);
    EXPECT_TRUE(ren.updates.empty());
    ASSERT_TRUE(a.handle_unsynced(ren).has_value());
    EXPECT_EQ(ren.registered, 1);  // kept

    // A failed upload is retried, enlarged by later changes.
    r->set_region(Bitmap(2, 2, BitmapFormat::Rgba, Bytes(16, 1)));
    // The area left by this write alone, as the registration above had cleared the earlier one.
    const PixelRegion first = *a.dirty();
    ren.fail_update = true;
    {
        rtest::LogCapture logs("vindle_render::bitmap::atlas");
        a.sync(ren);
        EXPECT_NE(logs.text().find("warning Failed to update atlas texture: "), std::string::npos);
    }
    // The failed upload must keep its area, or those pixels would not reach the texture later.
    EXPECT_EQ(a.dirty()->x_min, first.x_min);
    // Allocating clears the new rectangle, which widens the pending area without any set_region
    // call.
    auto r2 = a.allocate(3, 3);
    ren.fail_update = false;
    a.sync(ren);
    // One upload covers both changes. Its far edges are the larger of the two: areas ending at x =
    // 6 and x = 9 would give 9.
    ASSERT_EQ(ren.updates.size(), 1u);
    const PixelRegion q = r2->pixel_region();
    EXPECT_EQ(ren.updates[0].x_max, std::max(first.x_max, q.x_max));
    EXPECT_EQ(ren.updates[0].y_max, std::max(first.y_max, q.y_max));
    EXPECT_FALSE(a.dirty());
}

TEST(Atlas, FailedRegistrationIsRetried) {
    RecordingRenderer ren;
    ren.fail_register = true;
    BitmapAtlas a = atlas16();
    // The returned region is dropped at once, but the pixels it cleared remain changed, so the
    // page stays dirty.
    a.allocate(3, 3);
    {
        rtest::LogCapture logs("vindle_render::bitmap::atlas");
        EXPECT_FALSE(a.handle_unsynced(ren).has_value());
        EXPECT_NE(logs.text().find("warning Failed to register a bitmap atlas: "), std::string::npos);
    }
    // A failed registration must not clear the pending area, since no texture has received the
    // pixels.
    EXPECT_TRUE(a.dirty().has_value());
    ren.fail_register = false;
    EXPECT_TRUE(a.handle_unsynced(ren).has_value());
    // The count is 1 because the forced failure was not counted.
    EXPECT_EQ(ren.registered, 1);
}
