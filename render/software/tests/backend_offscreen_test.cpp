// Bitmap operations of the backend: registration, pixel updates, drawing into
// bitmaps, filters into bitmaps and read-back.

#include "render/software/tests/backend_support.hpp"

namespace vindle::render_software::test {
namespace {

// Gives each test a fresh backend. The 16 × 16 viewport does not limit bitmaps: the tests below
// draw into larger ones.
std::unique_ptr<SoftwareRenderBackend> backend() {
    return std::make_unique<SoftwareRenderBackend>(render::ViewportDimensions{16, 16, 1.0},
                                                   options(true, true, 1));
}

TEST(BackendOffscreen, RegistrationRefusesImpossibleSizes) {
    auto b = backend();
    struct Case {
        uint32_t w, h;
        size_t bytes;
        bool ok;
    };
    // A width of zero is refused with an error, while 4 × 4 pixels at 4 bytes each match their 64
    // bytes and are accepted.
    for (const auto& c : {Case{0, 10, 0, false}, Case{4, 4, 64, true}}) {
        auto r = b->register_bitmap(
            render::Bitmap(c.w, c.h, render::BitmapFormat::Rgba, std::vector<uint8_t>(c.bytes)));
        EXPECT_EQ(r.has_value(), c.ok);
        if (!r) {
            EXPECT_EQ(render::to_string(r.error()), "Out of GPU memory for the bitmap");
        }
    }
    // Unlike register_bitmap, an empty texture of no size is accepted and reads back as no pixels.
    auto empty = b->create_empty_texture(0, 0);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(bitmap_pixels(*b, *empty).size(), 0u);
    // 0x20000000 pixels at 4 bytes each would make a single row of 2^31 bytes; the size is refused
    // by the returned result.
    EXPECT_FALSE(b->create_empty_texture(0x20000000, 1).has_value());
    // An RGB picture arrives as opaque RGBA.
    auto rgb = b->register_bitmap(render::Bitmap(1, 1, render::BitmapFormat::Rgb, {10, 20, 30}));
    ASSERT_TRUE(rgb.has_value());
    EXPECT_EQ(bitmap_pixels(*b, *rgb), (std::vector<uint8_t>{10, 20, 30, 255}));
}

TEST(BackendOffscreen, UpdateTextureWritesTheRegionOrReplacesTheSize) {
    auto b = backend();
    auto h = make_bitmap(*b, 30, 10, [](uint32_t, uint32_t) { return Color{1, 1, 1, 255}; });
    // The version is taken before the update, to show that writing pixels changes it.
    const uint64_t version = as_soft(h).version.load();
    std::vector<uint8_t> fresh(30 * 10 * 4, 200);
    ASSERT_TRUE(
        b->update_texture(h, render::Bitmap(30, 10, render::BitmapFormat::Rgba, fresh), {10, 5, 20, 8}));
    EXPECT_NE(as_soft(h).version.load(), version);
    const auto px = bitmap_pixels(*b, h);
    for (uint32_t y = 0; y < 10; ++y)
        for (uint32_t x = 0; x < 30; ++x) {
            // The region is given as two corners, the second one exclusive: {10, 5, 20, 8} means
            // columns 10 to 19 and rows 5 to 7. The incoming bitmap covers the full 30 × 10, but
            // only this part of it is written.
            const bool inside = x >= 10 && x < 20 && y >= 5 && y < 8;
            EXPECT_EQ(pixel(px, 30, x, y)[0], inside ? 200 : 1) << x << "," << y;
        }
    // A bitmap of another size replaces the whole content, whatever the region says. The handle
    // stays valid and reports the new size.
    ASSERT_TRUE(b->update_texture(
        h, render::Bitmap(2, 3, render::BitmapFormat::Rgba, std::vector<uint8_t>(24, 7)), {0, 0, 1, 1}));
    EXPECT_EQ(as_soft(h).size(), (std::pair<uint32_t, uint32_t>{2, 3}));
    EXPECT_EQ(bitmap_pixels(*b, h), std::vector<uint8_t>(24, 7));
}

TEST(BackendOffscreen, DrawIntoABitmapStartsFromItsPixels) {
    auto b = backend();
    Styles styles;
    auto target = make_bitmap(*b, 20, 20, [](uint32_t, uint32_t) { return Color{0, 255, 0, 255}; });
    auto sq = fill_shape(*b, styles, swf::Color{255, 0, 0, 255}, rect_path(0, 0, 5, 5));
    CommandList c;
    add_shape(c, sq, at(10, 10));
    // Drawing the target onto itself reads its old pixels.
    add_bitmap(c, target, at(-15, 0));
    auto sync = b->render_offscreen(target, std::move(c), render::StageQuality::High, {0, 0, 20, 20});
    ASSERT_NE(sync, nullptr);
    std::vector<uint8_t> px;
    // The span is only a view, so the pixels are copied out within the callback. The stride is in
    // bytes: 20 pixels × 4 = 80.
    ASSERT_TRUE(b->resolve_sync_handle(std::move(sync), [&](std::span<const uint8_t> d, uint32_t stride) {
        EXPECT_EQ(stride, 80u);
        px.assign(d.begin(), d.end());
    }));
    EXPECT_EQ(pixel(px, 20, 0, 0), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(px, 20, 12, 12), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    // Neither the square, which covers 10 to 14, nor the shifted copy, which covers columns 0 to
    // 4, reaches this pixel. It is green only if drawing kept the old content of the target.
    EXPECT_EQ(pixel(px, 20, 16, 16), (std::array<uint8_t, 4>{0, 255, 0, 255}));
}

TEST(BackendOffscreen, LowQualityHasNoPartialEdges) {
    auto b = backend();
    Styles styles;
    // The fractional radius and centre make the outline cross many pixels, so partial coverage is
    // certain to appear when edges are smoothed.
    auto disc = fill_shape(*b, styles, swf::Color{255, 255, 255, 255}, circle(0, 0, 7.3));
    for (auto q : {render::StageQuality::Low, render::StageQuality::High}) {
        // A new, transparent target for each quality, so that no partial alpha carries over from
        // the run before.
        auto target = *b->create_empty_texture(24, 24);
        CommandList c;
        add_shape(c, disc, at(12.2, 11.7));
        ASSERT_NE(b->render_offscreen(target, std::move(c), q, {0, 0, 24, 24}), nullptr);
        const auto px = bitmap_pixels(*b, target);
        size_t partial = 0;
        // Looks at the alpha bytes only, counting those that are neither empty nor full.
        for (size_t i = 3; i < px.size(); i += 4) partial += px[i] != 0 && px[i] != 255;
        if (q == render::StageQuality::Low) {
            EXPECT_EQ(partial, 0u);
        } else {
            EXPECT_GT(partial, 0u);
        }
    }
}

TEST(BackendOffscreen, OversizedTargetsAreLeftAlone) {
    auto b = backend();
    // A texture this wide can be created, at only 2.8 MB, but drawing into it is refused: the
    // answer is a null handle and the version stays the same.
    auto big = *b->create_empty_texture(70000, 10);
    const uint64_t version = as_soft(big).version.load();
    EXPECT_EQ(b->render_offscreen(big, CommandList(), render::StageQuality::High, {0, 0, 1, 1}), nullptr);
    EXPECT_EQ(as_soft(big).version.load(), version);
}

// The matrix holds four output rows of five numbers: factors for red, green, blue and alpha, then
// an offset. {100, 0, 0, 255} becomes {0, 100, 0, 255}, so a filtered pixel cannot be mistaken for
// a copied one.
render::Filter color_matrix_swap() {
    swf::ColorMatrixFilter m;
    // Output red from input green, green from red; blue and alpha kept.
    m.matrix = {0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    return render::Filter::make<render::FilterKind::ColorMatrixFilter>(m);
}

TEST(BackendOffscreen, ApplyFilterPlacesTheResultAtTheDestinationPoint) {
    auto b = backend();
    // Red encodes the source column as x * 20. After the swap the green channel tells which column
    // arrived.
    auto src = make_bitmap(*b, 10, 4, [](uint32_t x, uint32_t) {
        return Color{static_cast<uint8_t>(x * 20), 0, 0, 255};
    });
    struct Case {
        int32_t dx;
        uint32_t first_source_column;
    };
    // At -5 the first five source columns fall off the left edge, so destination column 0 shows
    // source column 5, green 100. At 3 the destination's columns 0 to 2 stay transparent and
    // source column 0 lands in column 3.
    for (auto c : {Case{0, 0}, Case{-5, 5}, Case{3, 0}}) {
        SCOPED_TRACE(c.dx);
        auto dst = *b->create_empty_texture(10, 4);
        auto sync = b->apply_filter(src, {0, 0}, {10, 4}, dst, {c.dx, 0}, color_matrix_swap());
        ASSERT_NE(sync, nullptr);
        const auto px = bitmap_pixels(*b, dst);
        const uint32_t start = c.dx > 0 ? uint32_t(c.dx) : 0;
        for (uint32_t x = 0; x < start; ++x) EXPECT_EQ(pixel(px, 10, x, 1)[3], 0);
        EXPECT_EQ(pixel(px, 10, start, 1)[1], c.first_source_column * 20);
        EXPECT_EQ(pixel(px, 10, start, 1)[0], 0);
        EXPECT_EQ(pixel(px, 10, start, 1)[3], 255);
    }
    // Nothing to place: no handle, the destination unchanged.
    auto dst = *b->create_empty_texture(4, 4);
    // Here the destination point lies right of the 4-pixel-wide target; in the next call the
    // source point lies outside the 10-pixel-wide source.
    EXPECT_EQ(b->apply_filter(src, {0, 0}, {10, 4}, dst, {20, 0}, color_matrix_swap()), nullptr);
    EXPECT_EQ(b->apply_filter(src, {12, 0}, {3, 3}, dst, {0, 0}, color_matrix_swap()), nullptr);
}

TEST(BackendOffscreen, BlurReadsReplicatedEdgesAndSpillsRightAndDown) {
    auto b = backend();
    auto src = make_bitmap(*b, 8, 8, [](uint32_t, uint32_t) { return Color{255, 255, 255, 255}; });
    auto dst = *b->create_empty_texture(16, 16);
    swf::BlurFilter blur;
    // 16.16 fixed point, so 4 << 16 is a blur width of 4.0 pixels.
    blur.blur_x = swf::Fixed16(4 << 16);
    blur.blur_y = swf::Fixed16(4 << 16);
    // The number of passes sits above the three low bits of the flags: this asks for one pass.
    blur.flags.bits = 1 << 3;
    ASSERT_NE(b->apply_filter(src, {0, 0}, {8, 8}, dst, {0, 0},
                              render::Filter::make<render::FilterKind::BlurFilter>(blur)),
              nullptr);
    const auto px = bitmap_pixels(*b, dst);
    // The top-left corner stays white: the blur read copies of the edge.
    EXPECT_GE(pixel(px, 16, 0, 0)[3], 250);
    // The working area grows by the blur's reach right and below, filled with
    // copies of the edge: it lands in the destination as far as it reaches.
    EXPECT_GE(pixel(px, 16, 8, 2)[3], 250);
    EXPECT_GE(pixel(px, 16, 2, 8)[3], 250);
    // The far corner is beyond the blur's reach and keeps the transparent pixels of the new
    // texture.
    EXPECT_EQ(pixel(px, 16, 15, 15)[3], 0);
}

// A sync handle of a type the backend did not create, used to check that read-back refuses it.
class Foreign final : public render::SyncHandle {
public:
    std::string debug_text() const override { return "Foreign"; }
};

TEST(BackendOffscreen, ReadBackClipsAndRefusesForeignHandles) {
    auto b = backend();
    // Each pixel stores its own column in red and row in green, so the bytes read back show where
    // they came from.
    auto h = make_bitmap(*b, 4, 4, [](uint32_t x, uint32_t y) {
        return Color{uint8_t(x), uint8_t(y), 0, 255};
    });
    bool called = false;
    // The region {2, 3, 9, 9} is clipped to the 4 × 4 bitmap: columns 2 and 3 of row 3 remain, two
    // pixels in 8 bytes.
    ASSERT_TRUE(b->resolve_sync_handle(std::make_unique<SoftSync>(h, render::PixelRegion{2, 3, 9, 9}),
                                       [&](std::span<const uint8_t> d, uint32_t stride) {
                                           called = true;
                                           EXPECT_EQ(stride, 8u);
                                           EXPECT_EQ(d.size(), 8u);
                                           EXPECT_EQ(d[0], 2);
                                           EXPECT_EQ(d[1], 3);
                                       }));
    EXPECT_TRUE(called);
    called = false;
    // A region wholly outside the bitmap is still a success: the callback runs, with no bytes and
    // a stride of 0.
    ASSERT_TRUE(b->resolve_sync_handle(std::make_unique<SoftSync>(h, render::PixelRegion{5, 5, 9, 9}),
                                       [&](std::span<const uint8_t> d, uint32_t stride) {
                                           called = true;
                                           EXPECT_TRUE(d.empty());
                                           EXPECT_EQ(stride, 0u);
                                       }));
    EXPECT_TRUE(called);
    // The refusal comes back as an error, and the callback must not run at all.
    auto r = b->resolve_sync_handle(std::make_unique<Foreign>(),
                                    [](std::span<const uint8_t>, uint32_t) { ADD_FAILURE() << "called"; });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().detail, "foreign sync handle");
    // Compiling succeeds even without a shader; running it is what answers with an error, whose
    // detail names the operation.
    auto run = b->run_pixelbender_shader(*b->compile_pixelbender_shader(nullptr), {},
                                         render::PixelBenderTarget{render::PixelBenderTargetBytes{}});
    ASSERT_FALSE(run.has_value());
    EXPECT_EQ(run.error().detail, "run_pixelbender_shader");
}

}  // namespace
}  // namespace vindle::render_software::test
