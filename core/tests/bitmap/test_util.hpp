/*
 * Lets bitmap-data tests follow pixels to a renderer and back without any real drawing.
 * Registering a bitmap stores its RGBA bytes in a PixTexture behind the handle, and an update
 * replaces them. Offscreen drawing and filters leave those bytes alone: they note a region and a
 * colour in a PixSync, which resolve_sync_handle later expands into the bytes passed to the
 * callback. The public switches are read at each call, so a test sets them before the step they
 * should affect, and the counters and the upload list show what was asked for.
 */
#pragma once
// A renderer for bitmap-data tests: textures are pixel vectors, offscreen drawing
// fills the drawn region with a colour the test chooses, and read-backs can be
// delivered, refused or lost.

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "core/tests/render/test_util.hpp"
#include "render/testing/forwarding_renderer.hpp"

namespace vindle::test {

struct PixTexture final : render::BitmapHandleImpl {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    bool lost = false;
    std::string debug_text() const override { return "PixTexture"; }
    bool is_lost() const override { return lost; }
    bool needs_remaking() const override { return false; }
};

// The colour is taken when the drawing is requested, so changing draw_rgba afterwards does not
// alter a read-back still pending.
struct PixSync final : render::SyncHandle {
    render::PixelRegion region;
    uint32_t rgba = 0;  // the colour drawn, bytes red, green, blue, alpha
    std::string debug_text() const override { return "PixSync"; }
};

class PixelRenderer final : public render::testing::ForwardingRenderer {
public:
    PixelRenderer()
        : ForwardingRenderer(
              std::make_unique<render::NullRenderer>(render::ViewportDimensions{550, 400, 1.0})) {}

    enum class ReadBack { Deliver, Fail };
    // Fail makes resolve_sync_handle return an error without running the callback.
    ReadBack read_back = ReadBack::Deliver;
    // Both render_offscreen and apply_filter then return a null handle.
    bool offscreen_fails = false;
    bool refuse_register = false;
    // The update is refused before it is recorded: uploads does not grow and the texture keeps its
    // old bytes.
    bool fail_update = false;
    // Changes just the flag in memory_saving; the scale reported beside it stays 1.0.
    bool saving = false;
    bool filters = false;
    uint32_t draw_rgba = 0xFF0000FFu;  // opaque red
    // registrations counts successes, while resolves and offscreen count attempts, failed ones
    // included. Filters are not counted in offscreen.
    int registrations = 0, resolves = 0, offscreen = 0;
    std::vector<render::PixelRegion> uploads;

    // The cast to a reference throws std::bad_cast if the handle belongs to another kind of
    // texture.
    static PixTexture& tex(const render::BitmapHandle& h) { return dynamic_cast<PixTexture&>(h.impl()); }

    std::unique_ptr<render::SyncHandle> render_offscreen(render::BitmapHandle, render::CommandList,
                                                         render::StageQuality,
                                                         render::PixelRegion r) override {
        ++offscreen;
        if (offscreen_fails) return nullptr;
        auto s = std::make_unique<PixSync>();
        s->region = r;
        s->rgba = draw_rgba;
        return s;
    }
    std::unique_ptr<render::SyncHandle> apply_filter(render::BitmapHandle, std::pair<uint32_t, uint32_t>,
                                                     std::pair<uint32_t, uint32_t>, render::BitmapHandle dst,
                                                     std::pair<int32_t, int32_t>, render::Filter) override {
        if (offscreen_fails) return nullptr;
        auto s = std::make_unique<PixSync>();
        // The whole destination texture counts as drawn, whatever rectangles the caller passed.
        s->region = render::PixelRegion::for_whole_size(tex(dst).width, tex(dst).height);
        s->rgba = draw_rgba;
        return s;
    }
    bool is_filter_supported(const render::Filter&) const override { return filters; }
    bool is_offscreen_supported() const override { return true; }
    std::pair<bool, float> memory_saving() const override { return {saving, 1.0f}; }
    std::expected<render::BitmapHandle, render::Error> register_bitmap(render::Bitmap b) override {
        if (refuse_register) return std::unexpected(render::Error::too_large());
        ++registrations;
        auto t = std::make_shared<PixTexture>();
        // The size is read before the conversion below, which moves the bitmap away.
        t->width = b.width();
        t->height = b.height();
        auto d = std::move(b).to_rgba().into_data();
        t->rgba.assign(d.begin(), d.end());
        return render::BitmapHandle(t);
    }
    std::expected<void, render::Error> update_texture(const render::BitmapHandle& h, render::Bitmap b,
                                                      render::PixelRegion r) override {
        if (fail_update) return std::unexpected(render::Error::too_large());
        // The region is recorded for the test to check but does not limit the write: the bitmap's
        // bytes, taken without conversion, replace the whole store.
        uploads.push_back(r);
        auto d = b.data();
        tex(h).rgba.assign(d.begin(), d.end());
        return {};
    }
    std::expected<void, render::Error> resolve_sync_handle(std::unique_ptr<render::SyncHandle> h,
                                                           render::SyncCallback cb) override {
        ++resolves;
        if (read_back == ReadBack::Fail)
            return std::unexpected(render::Error::unimplemented("lost read-back"));
        auto& s = dynamic_cast<PixSync&>(*h);
        const uint32_t w = s.region.width(), hh = s.region.height();
        // Rows are packed without padding: a 3 x 2 region gives 24 bytes with a stride of 12. The
        // buffer lives just for this call, so a callback has to copy what it wants to keep.
        std::vector<uint8_t> bytes(size_t{w} * hh * 4);
        for (size_t i = 0; i < bytes.size(); i += 4) std::memcpy(&bytes[i], &s.rgba, 4);
        cb(bytes, w * 4);
        return {};
    }

    // Text and drawn-only bitmaps are registered as any other bitmap.
    std::expected<render::BitmapHandle, render::Error> register_text_bitmap(render::Bitmap b) override {
        return RenderBackend::register_text_bitmap(std::move(b));
    }
    std::expected<render::BitmapHandle, render::Error> register_bitmap_drawn_only(render::Bitmap b) override {
        return RenderBackend::register_bitmap_drawn_only(std::move(b));
    }
    std::string debug_info() const override { return "Renderer: Pixels"; }
    std::string_view name() const override { return "pixels"; }
};

}  // namespace vindle::test
