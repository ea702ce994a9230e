/*
 * Pins down what a renderer inherits from RenderBackend when it overrides only the required
 * operations, and what the null renderer answers. A small stub is called through the base class so
 * that the inherited defaults run, while its counter and handle names reveal which override a
 * default forwarded to. The null renderer is then asked directly for handles, refusals and error
 * texts. Ownership is checked through reference counts: a count of 1 after a call means the
 * backend kept nothing. The last part covers textures and handles, which compare by object and not
 * by content.
 */
#include <gtest/gtest.h>

#include "render/backend.hpp"
#include "render/backend/null.hpp"
#include "test_handles.hpp"

using namespace vindle::render;
using vindle::swf::Twips;

namespace {
// A renderer that provides only the required operations.
class MinimalRenderer final : public RenderBackend {
public:
    // Raised by register_shape, so a test can tell that another registration call was forwarded to
    // it.
    int shapes_registered = 0;
    ViewportDimensions viewport_dimensions() const override { return dims; }
    void set_viewport_dimensions(ViewportDimensions d) override { dims = d; }
    ShapeHandle register_shape(DistilledShape, BitmapSource&) override {
        ++shapes_registered;
        return rtest::test_shape();
    }
    std::unique_ptr<SyncHandle> render_offscreen(BitmapHandle, CommandList, StageQuality,
                                                 PixelRegion) override {
        return nullptr;
    }
    void submit_frame(Color, CommandList, std::vector<BitmapCacheEntry>) override {}
    std::expected<BitmapHandle, Error> create_empty_texture(uint32_t, uint32_t) override {
        return rtest::test_bitmap("Empty");
    }
    std::expected<BitmapHandle, Error> register_bitmap(Bitmap b) override {
        // The width goes into the handle's text, which lets a test recognise the bitmap that
        // arrived here: one 7 pixels wide gives "Registered 7".
        return rtest::test_bitmap("Registered " + std::to_string(b.width()));
    }
    std::expected<void, Error> update_texture(const BitmapHandle&, Bitmap, PixelRegion) override {
        return {};
    }
    std::expected<std::unique_ptr<Context3D>, Error> create_context3d(Context3DProfile) override {
        return std::unexpected(Error::device_lost());
    }
    std::string debug_info() const override { return "Renderer: Minimal"; }
    std::string_view name() const override { return "minimal"; }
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
    ViewportDimensions dims{10, 20, 1.0};
};

struct OtherSync : SyncHandle {
    std::string debug_text() const override { return "OtherSync"; }
};

// Supplies a filter where a call needs one. The tests that use it expect a refusal, a null result
// or a released handle, so its blur amounts appear in no expected value.
Filter some_filter() {
    vindle::swf::BlurFilter b;
    b.blur_x = b.blur_y = vindle::swf::Fixed16(4 << 16);
    b.flags = vindle::swf::BlurFilterFlags(8);
    return Filter::make<FilterKind::BlurFilter>(b);
}
}  // namespace

TEST(RenderBackend, DefaultsOfARequiredOnlyRenderer) {
    MinimalRenderer r;
    // Calls go through the base type, as a caller holding any renderer would make them; r stays in
    // reach for reading the counter.
    RenderBackend& backend = r;
    // These setters return nothing. The check after them shows that they leave the viewport alone:
    // a stage scale of 2.0 does not alter the stored scale of 1.0.
    backend.set_resizing(true);
    backend.set_frame_rate(60.0);
    backend.set_in_between_frame(true);
    backend.set_stage_scale(2.0);
    backend.set_auto_scale(true);
    backend.release_unused(true);
    backend.note_skipped_frame();
    backend.set_partial_redraw(false);
    EXPECT_EQ(backend.viewport_dimensions(), (ViewportDimensions{10, 20, 1.0}));
    EXPECT_EQ(backend.drawn_scale(), std::nullopt);
    EXPECT_EQ(backend.memory_saving(), std::make_pair(false, 1.0f));
    EXPECT_FALSE(backend.is_short_of_memory());
    EXPECT_FALSE(backend.take_dropped_frame());
    EXPECT_EQ(backend.cache_drawing(), std::nullopt);
    auto a = rtest::test_bitmap(), b = rtest::test_bitmap();
    // No value means that no comparison was made, which a caller must keep apart from a count of 0
    // differing pixels.
    EXPECT_EQ(backend.differing_pixels(a, b, PixelRegion{0, 0, 1, 1}), std::nullopt);
    EXPECT_EQ(backend.route_summary(), "");
    EXPECT_EQ(backend.texture_changes(), 0u);
    // Even an empty list is not reported as a repeat, so a renderer that does not track frames
    // never claims that one can be skipped.
    EXPECT_FALSE(backend.draws_same_as_last(CommandList{}));
    // These two queries default to true, unlike the support queries below, so a renderer that
    // cannot do this has to override them.
    EXPECT_TRUE(backend.shares_caches());
    EXPECT_TRUE(backend.scrolls_caches());
    EXPECT_EQ(backend.redraw_regions(), RedrawRegions{});
    EXPECT_EQ(backend.take_perf_report().has_value(), false);
    EXPECT_EQ(backend.take_redraw_stats(), RedrawStats{});
    EXPECT_FALSE(backend.is_filter_supported(some_filter()));
    EXPECT_FALSE(backend.is_offscreen_supported());

    // register_shape_with_scale falls back to register_shape.
    NullBitmapSource source;
    // The required register_shape has no scale parameter, so the 3.0f is lost on the way through
    // the default.
    ShapeHandle s = backend.register_shape_with_scale(DistilledShape{}, source, 3.0f);
    EXPECT_EQ(r.shapes_registered, 1);
    EXPECT_EQ(s.debug_text(), "ShapeHandle(TestShape)");
    // The bitmap registration kinds default to register_bitmap.
    EXPECT_EQ(backend.register_text_bitmap(Bitmap(7, 1, BitmapFormat::Rgba, std::vector<uint8_t>(28)))
                  ->debug_text(),
              "BitmapHandle(Registered 7)");
    // The pixel data has the exact length for its format, 3 * 1 * 3 = 9 bytes here and 7 * 1 * 4 =
    // 28 above, so the constructor has nothing to cut or pad.
    EXPECT_EQ(backend.register_bitmap_drawn_only(Bitmap(3, 1, BitmapFormat::Rgb, std::vector<uint8_t>(9)))
                  ->debug_text(),
              "BitmapHandle(Registered 3)");

    // The default apply_filter releases its arguments and returns none.
    auto src = rtest::test_bitmap(), dst = rtest::test_bitmap();
    EXPECT_EQ(backend.apply_filter(src, {0, 0}, {1, 1}, dst, {-1, -1}, some_filter()), nullptr);
    // A count of 1 leaves the local variable as the only owner, so no reference made for the call
    // has survived it.
    EXPECT_EQ(src.use_count(), 1);
    EXPECT_EQ(dst.use_count(), 1);
}

TEST(NullRenderer, AnswersAndHandles) {
    NullRenderer r(ViewportDimensions{550, 400, 2.0});
    EXPECT_EQ(r.viewport_dimensions(), (ViewportDimensions{550, 400, 2.0}));
    // A viewport of 0 x 0 is stored as given, neither refused nor raised to a minimum.
    r.set_viewport_dimensions({0, 0, 1.0});
    EXPECT_EQ(r.viewport_dimensions(), (ViewportDimensions{0, 0, 1.0}));
    EXPECT_EQ(r.debug_info(), "Renderer: Null");
    EXPECT_EQ(r.name(), "");

    NullBitmapSource source;
    EXPECT_EQ(source.bitmap_size(1), std::nullopt);
    EXPECT_EQ(source.bitmap_handle(1, r), std::nullopt);
    ShapeHandle s1 = r.register_shape(DistilledShape{}, source);
    ShapeHandle s2 = r.register_shape_with_scale(DistilledShape{}, source, 2.0f);
    // Each registration must make a new object, even for equal shapes: handles compare by
    // identity, and only a copy such as the one below equals its source. One shared dummy handle
    // would fail here.
    EXPECT_FALSE(s1 == s2);
    ShapeHandle copy = s1;
    EXPECT_TRUE(copy == s1);
    EXPECT_EQ(s1.debug_text(), "ShapeHandle(NullShapeHandle)");
    EXPECT_FALSE(s1->is_missing_bitmaps());
    EXPECT_FALSE(s1->needs_remaking());
    EXPECT_FALSE(s1->is_fixed());

    Bitmap bitmap(1, 1, BitmapFormat::Rgba, std::vector<uint8_t>(4));
    auto b1 = r.register_bitmap(bitmap);
    auto b2 = r.register_bitmap(bitmap);
    // Stops the test before the handles are dereferenced, which is only allowed when both
    // registrations hold a value.
    ASSERT_TRUE(b1 && b2);
    EXPECT_FALSE(*b1 == *b2);
    EXPECT_EQ(b1->debug_text(), "BitmapHandle(NullBitmapHandle)");
    EXPECT_EQ((*b1)->content(), BitmapContent::unknown());
    EXPECT_FALSE((*b1)->is_lost());
    EXPECT_TRUE(r.register_text_bitmap(bitmap).has_value());
    EXPECT_TRUE(r.register_bitmap_drawn_only(bitmap).has_value());
    // Even a width of 100000 yields a handle and not an error.
    EXPECT_TRUE(r.create_empty_texture(100000, 1).has_value());
    EXPECT_TRUE(r.update_texture(*b1, bitmap, PixelRegion{0, 0, 1, 1}).has_value());
    EXPECT_FALSE(r.is_offscreen_supported());
    EXPECT_FALSE(r.is_filter_supported(some_filter()));

    // Drawing calls release what they are given.
    auto target = rtest::test_bitmap();
    CommandList list;
    // The list becomes a second owner of target, so the final count also depends on the list being
    // released.
    list.render_bitmap(target, Transform{}, false, PixelSnapping::Auto, {});
    EXPECT_EQ(r.render_offscreen(target, list, StageQuality::High, PixelRegion{0, 0, 1, 1}), nullptr);
    EXPECT_EQ(r.apply_filter(target, {0, 0}, {1, 1}, target, {0, 0}, some_filter()), nullptr);
    std::vector<BitmapCacheEntry> entries;
    // The entry refers to target twice, once directly and once through its own copy of the list.
    entries.push_back(BitmapCacheEntry{list, {some_filter()}, target, {1.0, 1.0}, Color{}, 0});
    // Moving both arguments leaves no owner behind in the locals. If list were copied here, it
    // would still hold target and the count below would be 2.
    r.submit_frame(Color{255, 255, 255, 255}, std::move(list), std::move(entries));
    EXPECT_EQ(target.use_count(), 1);
}

TEST(NullRenderer, UnimplementedOperations) {
    NullRenderer r(ViewportDimensions{1, 1, 1.0});
    auto ctx = r.create_context3d(Context3DProfile::Baseline);
    // error() may only be read when there is no value, so this has to stop the test and not merely
    // record a failure.
    ASSERT_FALSE(ctx);
    EXPECT_EQ(to_string(ctx.error()), "Not yet implemented: createContext3D");
    auto compiled = r.compile_pixelbender_shader(nullptr);
    ASSERT_FALSE(compiled);
    EXPECT_EQ(to_string(compiled.error()), "Not yet implemented: Pixel bender shader compilation");

    // A sync handle of another renderer: released, callback never called.
    bool called = false;
    // The handle is passed by unique_ptr, so ownership is gone from the caller even though the
    // call fails.
    auto result = r.resolve_sync_handle(std::make_unique<OtherSync>(),
                                        [&](std::span<const uint8_t>, uint32_t) { called = true; });
    ASSERT_FALSE(result);
    EXPECT_EQ(to_string(result.error()), "Not yet implemented: Sync handle resolution");
    EXPECT_FALSE(called);
    EXPECT_EQ(r.take_perf_report().has_value(), false);
    EXPECT_EQ(r.take_redraw_stats(), RedrawStats{});
}

namespace {
// Adds no equals of its own, so the checks below exercise the inherited one.
struct TestTexture : RawTexture {
    int pixels = 0;
    std::string debug_text() const override { return "TestTexture"; }
};
}  // namespace

TEST(Handles, RawTextureAndWeakHandles) {
    TestTexture a, b;
    EXPECT_TRUE(a.equals(a));
    EXPECT_FALSE(a.equals(b));  // same pixels, different textures
    // Image-input texture references compare through equals.
    EXPECT_TRUE((TextureRef{&a} == TextureRef{&a}));
    EXPECT_FALSE((TextureRef{&a} == TextureRef{&b}));

    auto bitmap = rtest::test_bitmap();
    WeakBitmapHandle weak(bitmap);
    EXPECT_EQ(bitmap.use_count(), 1);
    EXPECT_TRUE(weak.refers_to(bitmap));
    EXPECT_FALSE(weak.refers_to(rtest::test_bitmap()));
    auto up = weak.upgrade();
    ASSERT_TRUE(up);
    EXPECT_TRUE(*up == bitmap);
    // The upgraded handle is a full owner. Without this reset the first texture would survive the
    // next assignment and weak would not expire.
    up.reset();
    // The replacement is created before the old texture loses its last owner, so the two exist
    // together for a moment and cannot share an address.
    bitmap = rtest::test_bitmap();
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(weak.refers_to(bitmap));
    EXPECT_EQ(weak.upgrade(), std::nullopt);
}
