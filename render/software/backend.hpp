#pragma once
// SoftwareRenderBackend: the renderer that draws every frame on the CPU. It
// plans each frame (which cache bitmaps and which rectangles to redraw) and
// hands the plan as one job to its raster thread "software-raster", which
// draws it into the shared frame buffer while the player computes the next
// frame. Bitmaps are SoftBitmaps; offscreen drawing, filters into bitmaps and
// read-backs run on the calling thread after waiting for the frame in flight.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "render/backend.hpp"
#include "render/damage/damage.hpp"
#include "render/software/frame.hpp"
#include "render/software/raster_thread.hpp"

namespace vindle::render_software {

// Pixels a frame would redraw, for the hybrid renderer's choice of side.
struct Estimate {
    uint64_t damage = 0;   // area of the redraw rectangles
    uint64_t boxes = 0;    // area of the draws' bounds inside them
    uint64_t bitmaps = 0;  // the same for bitmap draws only
    uint64_t caches = 0;   // pixels of every cache entry's bitmap
    uint64_t filters = 0;  // filter_work of the cache entries
    bool operator==(const Estimate&) const = default;
};

// The software renderer's read-back handle: a bitmap and the region to read.
class SoftSync final : public render::SyncHandle {
public:
    SoftSync(render::BitmapHandle h, render::PixelRegion b) : handle(std::move(h)), bounds(b) {}
    std::string debug_text() const override;
    render::BitmapHandle handle;
    render::PixelRegion bounds;
};

// What the last frame drew, the baseline of the next frame's damage.
struct LastFrame {
    damage::DrawnFrame record;
    uint32_t width = 0;
    uint32_t height = 0;
    render::Color clear{};
    bool antialias = true;
};

struct BackendOptions {
    bool worker = true;          // draw frames on "software-raster" (else on the calling thread)
    bool partial_redraw = true;  // partial redraws allowed
    uint64_t threads = 0;        // band threads; 0: raster_threads()
};

// The drawing layer of a backend, fixed at construction.
enum class DrawingLayer : uint8_t { Strips, Paths };

// Whether a VINDLE_RASTER text selects the path drawing layer.
bool selects_path_layer(std::optional<std::string_view> text);

class SoftwareRenderBackend final : public render::RenderBackend {
public:
    // The desktop set-up: options from the environment (VINDLE_RASTER_THREAD,
    // VINDLE_PARTIAL_REDRAW, VINDLE_RASTER_THREADS through raster_threads).
    static std::unique_ptr<SoftwareRenderBackend> with_thread(render::ViewportDimensions viewport);
    // The drawing layer from VINDLE_RASTER ("tiny", any case, selects the path layer).
    SoftwareRenderBackend(render::ViewportDimensions viewport, BackendOptions options);
    SoftwareRenderBackend(render::ViewportDimensions viewport, BackendOptions options, DrawingLayer layer);
    ~SoftwareRenderBackend() override;

    // RenderBackend.
    render::ViewportDimensions viewport_dimensions() const override;
    void set_viewport_dimensions(render::ViewportDimensions dimensions) override;
    void set_resizing(bool resizing) override { resizing_ = resizing; }
    bool set_input_in_progress(bool in_progress) override;
    render::ShapeHandle register_shape(render::DistilledShape shape,
                                       render::BitmapSource& bitmap_source) override;
    std::unique_ptr<render::SyncHandle> render_offscreen(render::BitmapHandle target,
                                                         render::CommandList commands,
                                                         render::StageQuality quality,
                                                         render::PixelRegion bounds) override;
    std::unique_ptr<render::SyncHandle> apply_filter(render::BitmapHandle source,
                                                     std::pair<uint32_t, uint32_t> source_point,
                                                     std::pair<uint32_t, uint32_t> source_size,
                                                     render::BitmapHandle destination,
                                                     std::pair<int32_t, int32_t> dest_point,
                                                     render::Filter filter) override;
    bool is_filter_supported(const render::Filter& filter) const override;
    bool is_offscreen_supported() const override { return true; }
    void submit_frame(render::Color clear, render::CommandList commands,
                      std::vector<render::BitmapCacheEntry> cache_entries) override;
    std::expected<render::BitmapHandle, render::Error> create_empty_texture(uint32_t width,
                                                                            uint32_t height) override;
    std::expected<render::BitmapHandle, render::Error> register_bitmap(render::Bitmap bitmap) override;
    std::expected<render::BitmapHandle, render::Error> register_text_bitmap(render::Bitmap bitmap) override;
    std::expected<render::BitmapHandle, render::Error> register_bitmap_drawn_only(
        render::Bitmap bitmap) override;
    std::pair<bool, float> memory_saving() const override { return {false, 1.0f}; }
    std::expected<void, render::Error> update_texture(const render::BitmapHandle& handle,
                                                      render::Bitmap bitmap,
                                                      render::PixelRegion region) override;
    std::expected<std::unique_ptr<render::Context3D>, render::Error> create_context3d(
        render::Context3DProfile profile) override;
    std::string debug_info() const override;
    std::string_view name() const override { return "software"; }
    void set_quality(render::StageQuality quality) override { quality_ = static_cast<uint8_t>(quality); }
    std::optional<render::PerfReport> take_perf_report() override;
    render::RedrawStats take_redraw_stats() override;
    std::expected<render::PixelBenderShaderHandle, render::Error> compile_pixelbender_shader(
        render::PixelBenderShaderPtr shader) override;
    std::expected<render::PixelBenderOutput, render::Error> run_pixelbender_shader(
        render::PixelBenderShaderHandle shader,
        const std::vector<render::PixelBenderShaderArgument>& arguments,
        const render::PixelBenderTarget& target) override;
    std::expected<void, render::Error> resolve_sync_handle(std::unique_ptr<render::SyncHandle> handle,
                                                           render::SyncCallback callback) override;

    // Inherent operations.
    void submit(render::Color clear, render::CommandList commands,
                std::vector<render::BitmapCacheEntry> entries);
    // Waits for the frame in flight and takes its answer.
    void wait();
    void absorb(Done done);
    Estimate estimate(const render::CommandList& commands, render::Color clear,
                      const std::vector<render::BitmapCacheEntry>& entries);
    void note_stages();
    std::unique_ptr<SoftSync> sync_of(const render::BitmapHandle& handle) const;
    std::expected<render::BitmapHandle, render::Error> register_with_origin(render::Bitmap bitmap,
                                                                            uint8_t origin);

    // The frame's pixels (read after `wait`).
    const std::shared_ptr<FrameSurface>& frame() const { return frame_; }

    // Fields the hybrid renderer reads and writes.
    std::vector<float> frame_times;
    std::vector<std::array<uint64_t, 42>> stage_rows;
    std::optional<LastFrame> last_frame;
    std::optional<std::vector<PartRect>> regions = std::vector<PartRect>{};
    std::optional<damage::DrawnFrame> estimated_frame;
    std::optional<float> last_time;
    render::RedrawStats redraw_stats;
    uint32_t panics = 0;
    bool strips = true;
    bool partial_redraw = true;
    bool show_whole = false;
    bool whole_next = false;
    bool remake = false;
    uint64_t threads = 1;

    // Tests: ends the raster thread after its current job as if it had died, and
    // marks a frame as in flight, so that the next `wait` finds the thread gone.
    void end_worker_for_test();
    bool has_worker() const { return worker_ != nullptr; }

private:
    std::unique_ptr<Raster> make_raster() const;
    // Runs the job on the worker (restarting it once when gone) or here.
    void dispatch(Job job);

    std::unique_ptr<Worker> worker_;
    std::unique_ptr<Raster> offscreen_raster_;
    std::unique_ptr<Raster> inline_raster_;
    // Small redraws with a worker (made on the first): see `dispatch`.
    std::unique_ptr<Raster> small_raster_;
    std::shared_ptr<FrameSurface> frame_;
    tarnstrip::Warned warned_;
    render::ViewportDimensions viewport_;
    bool resizing_ = false;
    uint8_t quality_ = 2;
};

// Whether a shader was compiled by the software renderer (a placeholder that runs nothing).
bool is_cpu_shader(const render::PixelBenderShaderHandle& shader);

// Filter weight of the cache entries (Estimate::filters).
uint64_t filter_work(const std::vector<render::BitmapCacheEntry>& entries);

}  // namespace vindle::render_software
