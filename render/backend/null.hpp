/*
 * Declares a renderer without output, the handle types it gives out and a bitmap source that finds
 * nothing. The handles carry no data and answer their state queries with constants, so code that
 * checks a handle before drawing sees one that never asks for more work. Operations not overridden
 * here keep the defaults of RenderBackend.
 */
#pragma once
// The renderer that draws nothing: it accepts every registration and drawing
// call, keeps only the viewport size, and answers what would need real drawing
// with empty results or the Unimplemented error.

#include "render/backend.hpp"

namespace vindle::render {

// All three state queries answer false: nothing is drawn from the shape, so no later event can
// make it worth registering again.
class NullShapeHandle final : public ShapeHandleImpl {
public:
    std::string debug_text() const override { return "NullShapeHandle"; }
    bool is_missing_bitmaps() const override { return false; }
    bool needs_remaking() const override { return false; }
    bool is_fixed() const override { return false; }
};

class NullBitmapHandle final : public BitmapHandleImpl {
public:
    std::string debug_text() const override { return "NullBitmapHandle"; }
    bool is_lost() const override { return false; }
    // BitmapAtlas::handle_unsynced asks this before reusing a stored handle; true here would make
    // it register the atlas again on each call.
    bool needs_remaking() const override { return false; }
    // The pixels were not kept at registration, so nothing can be said about them.
    BitmapContent content() const override { return BitmapContent::unknown(); }
};

// The bitmap source of shapes without bitmap fills (font glyphs).
class NullBitmapSource final : public BitmapSource {
public:
    // Each id is answered with nullopt, in both the size and the handle query, so the two agree
    // that there is no bitmap.
    std::optional<BitmapSize> bitmap_size(uint16_t) const override { return std::nullopt; }
    std::optional<BitmapHandle> bitmap_handle(uint16_t, RenderBackend&) override { return std::nullopt; }
};

class NullRenderer final : public RenderBackend {
public:
    explicit NullRenderer(ViewportDimensions dimensions) : dimensions_(dimensions) {}

    ViewportDimensions viewport_dimensions() const override { return dimensions_; }
    void set_viewport_dimensions(ViewportDimensions dimensions) override { dimensions_ = dimensions; }

    ShapeHandle register_shape(DistilledShape shape, BitmapSource& bitmap_source) override;
    // Overridden although the base class would forward to register_shape; the scale has no effect
    // on the result.
    ShapeHandle register_shape_with_scale(DistilledShape shape, BitmapSource& bitmap_source,
                                          float scale) override;
    std::unique_ptr<SyncHandle> render_offscreen(BitmapHandle target, CommandList commands,
                                                 StageQuality quality, PixelRegion bounds) override;
    std::unique_ptr<SyncHandle> apply_filter(BitmapHandle source, std::pair<uint32_t, uint32_t> source_point,
                                             std::pair<uint32_t, uint32_t> source_size,
                                             BitmapHandle destination, std::pair<int32_t, int32_t> dest_point,
                                             Filter filter) override;
    // Agrees with apply_filter, which returns nullptr for every filter.
    bool is_filter_supported(const Filter&) const override { return false; }
    // Agrees with render_offscreen, which returns nullptr for every target.
    bool is_offscreen_supported() const override { return false; }
    void submit_frame(Color clear, CommandList commands,
                      std::vector<BitmapCacheEntry> cache_entries) override;
    std::expected<BitmapHandle, Error> create_empty_texture(uint32_t width, uint32_t height) override;
    std::expected<BitmapHandle, Error> register_bitmap(Bitmap bitmap) override;
    // This and the drawn-only variant answer directly instead of passing the bitmap on to
    // register_bitmap as the base class does.
    std::expected<BitmapHandle, Error> register_text_bitmap(Bitmap bitmap) override;
    std::expected<BitmapHandle, Error> register_bitmap_drawn_only(Bitmap bitmap) override;
    std::expected<void, Error> update_texture(const BitmapHandle& handle, Bitmap bitmap,
                                              PixelRegion region) override;
    std::expected<std::unique_ptr<Context3D>, Error> create_context3d(Context3DProfile profile) override;
    std::string debug_info() const override { return "Renderer: Null"; }
    std::string_view name() const override { return ""; }
    void set_quality(StageQuality) override {}
    std::optional<PerfReport> take_perf_report() override { return std::nullopt; }
    RedrawStats take_redraw_stats() override { return {}; }
    std::expected<PixelBenderShaderHandle, Error> compile_pixelbender_shader(
        PixelBenderShaderPtr shader) override;
    std::expected<PixelBenderOutput, Error> run_pixelbender_shader(
        PixelBenderShaderHandle shader, const std::vector<PixelBenderShaderArgument>& arguments,
        const PixelBenderTarget& target) override;
    std::expected<void, Error> resolve_sync_handle(std::unique_ptr<SyncHandle> handle,
                                                   SyncCallback callback) override;

private:
    // The one piece of state. It is handed back exactly as last set, with no check of zero sizes
    // or of the scale factor.
    ViewportDimensions dimensions_;
};

}  // namespace vindle::render
