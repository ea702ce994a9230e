#pragma once
// HybridRenderBackend: the desktop player's default renderer. Every frame is
// drawn on the CPU by the software renderer and shown in the window through the
// window's GPU device by the presenter, which takes the changed rectangles of
// the picture. A router learns what frames cost and chooses, frame by frame,
// the side that draws them; the draw-scale governor draws smaller than the
// window while frames are slow; notes in the cache directory remember that the
// GPU was slower or hung on this machine. A GPU side (a GPU renderer drawing
// into an offscreen picture on the same device) is made on demand for what
// only the GPU can do, and given back when unused.
//
// The window target is a type parameter: the desktop shows frames in its movie
// view, tests and vindle-run in a TextureTarget that they read back.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "render/backend.hpp"
#include "render/gpu/backend/frame.hpp"
#include "render/gpu/backend/render_backend.hpp"
#include "render/gpu/device/descriptors.hpp"
#include "render/gpu/pipelines/warm_up.hpp"
#include "render/gpu/presenter.hpp"
#include "render/hybrid/governor.hpp"
#include "render/hybrid/gpu_note.hpp"
#include "render/hybrid/losses.hpp"
#include "render/hybrid/router.hpp"
#include "render/software/backend.hpp"
#include "render/software/bitmap/soft_bitmap.hpp"

namespace vindle::hybrid {

namespace vgpu = ::vindle::gpu;
namespace rgpu = ::vindle::render::gpu;

// What the hybrid renderer uses of its presenter, whatever the window target.
class PresenterAccess {
public:
    virtual ~PresenterAccess() = default;
    virtual const std::shared_ptr<rgpu::Descriptors>& descriptors() const = 0;
    virtual std::pair<uint32_t, uint32_t>& viewport() = 0;
    virtual float& draw_scale() = 0;
    virtual bool& resizing() = 0;
    virtual bool& target_changed() = 0;
    virtual bool& warned_format() = 0;
    virtual rgpu::Uploads& uploads() = 0;
    virtual std::optional<std::vector<std::pair<vgpu::Buffer, uint64_t>>>& belt() = 0;
    virtual std::optional<vgpu::Texture>& rebind_texture() = 0;
    virtual std::vector<uint8_t>& scratch() = 0;
    virtual void fit_target(bool force) = 0;
    virtual void replace_lost_device() = 0;
    virtual const vgpu::Texture& texture() = 0;
    virtual vgpu::TextureFormat format() = 0;
    virtual std::pair<uint32_t, uint32_t> size() = 0;
    // Copies a picture drawn on the GPU into the target.
    virtual bool show_picture(const vgpu::Texture& picture) = 0;
    // Tells a target that keeps it the part of it the picture covers.
    virtual void drawn(std::pair<uint32_t, uint32_t> size) = 0;
};

template <class T>
class PresenterOf final : public PresenterAccess {
public:
    explicit PresenterOf(std::unique_ptr<rgpu::Presenter<T>> p) : presenter(std::move(p)) {}
    std::unique_ptr<rgpu::Presenter<T>> presenter;
    const std::shared_ptr<rgpu::Descriptors>& descriptors() const override { return presenter->descriptors; }
    std::pair<uint32_t, uint32_t>& viewport() override { return presenter->viewport; }
    float& draw_scale() override { return presenter->draw_scale; }
    bool& resizing() override { return presenter->resizing; }
    bool& target_changed() override { return presenter->target_changed; }
    bool& warned_format() override { return presenter->warned_format; }
    rgpu::Uploads& uploads() override { return presenter->uploads; }
    std::optional<std::vector<std::pair<vgpu::Buffer, uint64_t>>>& belt() override { return presenter->belt; }
    std::optional<vgpu::Texture>& rebind_texture() override { return presenter->rebind_texture; }
    std::vector<uint8_t>& scratch() override { return presenter->upload_bytes; }
    void fit_target(bool force) override { presenter->fit_target(force); }
    void replace_lost_device() override { presenter->replace_lost_device(); }
    const vgpu::Texture& texture() override { return presenter->target.texture(); }
    vgpu::TextureFormat format() override { return presenter->target.format(); }
    std::pair<uint32_t, uint32_t> size() override { return presenter->target.size(); }
    bool show_picture(const vgpu::Texture& picture) override { return presenter->show_picture(picture); }
    void drawn(std::pair<uint32_t, uint32_t> size) override {
        if constexpr (requires { presenter->target.set_drawn_size(size.first, size.second); })
            presenter->target.set_drawn_size(size.first, size.second);
    }
};

using GpuBackend = rgpu::GpuRenderBackend<rgpu::PictureTarget>;

// A window-like target over a TextureTarget (which cannot be reassigned in
// place): what tests and vindle-run show frames in and read back.
struct TextureWindow {
    std::unique_ptr<rgpu::TextureTarget> target;
    static TextureWindow make(rgpu::Descriptors& d, uint32_t width, uint32_t height) {
        return {std::make_unique<rgpu::TextureTarget>(rgpu::TextureTarget::make(d, width, height, false))};
    }
    const vgpu::Texture& texture() const { return target->texture(); }
    std::pair<uint32_t, uint32_t> size() const { return target->size(); }
    vgpu::TextureFormat format() const { return target->format(); }
};

// A software bitmap's texture on one GPU side.
class BitmapTwin final : public render_software::Twin {
public:
    uint64_t gpu = 0;  // the serial of the side that made it
    render::BitmapHandle handle;
    std::pair<uint32_t, uint32_t> size{0, 0};
    uint64_t writes = 0;  // the bitmap's write count when last uploaded
    uint64_t used = 0;    // the side's twin clock at the last use
    explicit BitmapTwin(render::BitmapHandle h) : handle(std::move(h)) {}
};

// An owned copy of a shape's geometry and styles, from which GPU meshes are made.
struct OwnedPath {
    bool fill = true;
    swf::FillStyle fill_style;
    swf::LineStyle line_style;
    std::vector<render::DrawCommand> commands;
    render::FillRule winding_rule = render::FillRule::EvenOdd;
    bool is_closed = false;
};
struct OwnedShape {
    std::vector<OwnedPath> paths;
    render::TwipsRect shape_bounds{};
    render::TwipsRect edge_bounds{};
    uint16_t id = 0;
    static OwnedShape of(const render::DistilledShape& shape);
    // A shape borrowing these styles, with copies of the commands.
    render::DistilledShape distilled() const;
};

// What a software shape keeps for the GPU side: its source, the bitmaps its
// fills use, and the mesh of the side that made one.
struct ShapeTwin {
    OwnedShape source;
    float scale = 1;
    struct Fill {
        uint16_t id;
        render::BitmapHandle handle;
        std::optional<std::pair<uint32_t, uint32_t>> size;
    };
    std::vector<Fill> bitmaps;
    std::optional<std::pair<uint64_t, render::ShapeHandle>> made;
    uint64_t used = 0;
};

// The CPU bitmaps that got a GPU twin from one GPU side.
struct TwinRegistry {
    std::vector<render::WeakBitmapHandle> bitmaps;
    std::vector<std::weak_ptr<ShapeTwin>> shapes;
    uint64_t gpu = 0;    // the side's serial
    uint64_t clock = 0;  // frames submitted since the side was made
};

// One GPU frame whose time is still to be learned.
struct GpuFrame {
    std::shared_ptr<std::atomic<uint64_t>> finished;
    Instant submitted;
    Clock::time_point real_submitted;
    float main_ms = 0;
    bool getting_ready = false;
    uint32_t state = 0;
};

// The hybrid renderer's own GPU renderer and what it keeps per side.
struct GpuSide {
    std::unique_ptr<GpuBackend> backend;
    std::deque<GpuFrame> frames;
    std::deque<std::pair<Instant, uint64_t>> idle_marks;
    Instant last_used;
    Instant last_wanted;
    std::shared_ptr<std::atomic<uint64_t>> done = std::make_shared<std::atomic<uint64_t>>(0);
    TwinRegistry twins;
    std::optional<rgpu::WarmUp> warm_up;  // the side's own pipeline warm-up
    uint64_t warming_frames = 0;
    bool used = false;
    ~GpuSide();
};

// Every side's serial comes from here; serials are never reused.
extern std::atomic<uint64_t> GPU_SIDES;

// Textures and their bytes, counted process-wide.
struct TextureCount {
    std::atomic<uint64_t> textures{0};
    std::atomic<uint64_t> bytes{0};
    void add(uint64_t n, uint64_t b) {
        textures.fetch_add(n);
        bytes.fetch_add(b);
    }
};
// Twins let go for idleness, and twins made again after such a release.
extern TextureCount IDLE_LET_GO;
extern TextureCount IDLE_REMADE;

// Whether a command list draws a texture that exists only on the GPU: a bitmap
// that is not a software bitmap, or Stage3D content.
bool draws_gpu_textures(const render::CommandList& commands);

struct HybridSetup {
    std::shared_ptr<rgpu::Descriptors> descriptors;
    render::ViewportDimensions viewport;
    std::unique_ptr<render_software::SoftwareRenderBackend> software;
    bool partial_redraw = true;
    // The player's cache directory; the notes lie in its folder "graphics".
    std::optional<std::filesystem::path> cache_directory;

    // Test interface (never set by users): the reason frames stay off the GPU on
    // this adapter, replacing the adapter rule (an empty reason lets them go
    // there); the system memory in place of sysinfo's; the monotonic clock.
    std::optional<std::optional<std::string>> raster_rule;
    std::optional<uint64_t> system_memory;
    std::function<Instant()> clock;
};

class HybridBackend : public render::RenderBackend {
public:
    HybridBackend(HybridSetup setup, std::unique_ptr<PresenterAccess> presenter);
    ~HybridBackend() override;

    // RenderBackend.
    render::ViewportDimensions viewport_dimensions() const override;
    void set_viewport_dimensions(render::ViewportDimensions dimensions) override;
    void set_resizing(bool resizing) override;
    void set_frame_rate(double fps) override;
    void set_in_between_frame(bool on) override { in_between_frame = on; }
    void set_stage_scale(double scale) override;
    void set_auto_scale(bool on) override;
    std::optional<std::pair<float, float>> drawn_scale() const override;
    void release_unused(bool hidden) override;
    render::ShapeHandle register_shape(render::DistilledShape shape, render::BitmapSource& source) override;
    render::ShapeHandle register_shape_with_scale(render::DistilledShape shape, render::BitmapSource& source,
                                                  float scale) override;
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
    std::pair<bool, float> memory_saving() const override;
    std::expected<void, render::Error> update_texture(const render::BitmapHandle& handle,
                                                      render::Bitmap bitmap,
                                                      render::PixelRegion region) override;
    std::expected<std::unique_ptr<render::Context3D>, render::Error> create_context3d(
        render::Context3DProfile profile) override;
    std::string debug_info() const override;
    std::string_view name() const override { return "hybrid"; }
    void set_quality(render::StageQuality quality) override;
    bool is_short_of_memory() const override;
    bool take_dropped_frame() override;
    std::string route_summary() const override;
    void set_partial_redraw(bool on) override;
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

    // ---- Inherent operations ----
    // Uploads the damaged rectangles of the CPU picture into the presenter's target.
    void show_drawn();
    // Records the CPU frame just shown with the router and the governor.
    void note_cpu_time();
    void govern(float ms, Side side, Instant now, bool gpu_usable);
    void apply_scale();
    std::expected<void, std::string> make_gpu_side();
    std::pair<bool, float> prepare_gpu(const render::CommandList& commands,
                                       const std::vector<render::BitmapCacheEntry>& entries, bool switch_now,
                                       bool wanted);
    std::expected<GpuSide*, render::Error> gpu_for(std::string_view purpose);
    void release_gpu(std::string_view reason);
    void start_slower_by_rule();
    // The start-up pipeline warm-up, before any GPU side exists; stopping it
    // gives the jobs it dropped, none when there was none.
    void warm_up_pipelines();
    std::optional<uint64_t> stop_warm_up();
    void remember_hangs();
    void remember_gpu_verdicts();
    // The drawn size: the viewport scaled by the draw scale.
    std::pair<uint32_t, uint32_t> drawn_size() const;
    // Why no frame may go to the GPU now, if anything keeps them off.
    std::optional<std::string> reason_off() const;
    // Whether the GPU side may draw (for the governor).
    bool gpu_usable() const;

    // ---- State ----
    Router router;
    Governor governor;
    std::optional<GpuSide> gpu;
    std::unique_ptr<render_software::SoftwareRenderBackend> software;
    std::unique_ptr<PresenterAccess> presenter;
    std::shared_ptr<rgpu::Descriptors> descriptors;
    double scale_factor = 1.0;
    std::optional<std::string> gpu_raster_off;
    const void* device_seen = nullptr;
    std::optional<uint64_t> system_memory;
    bool small_machine = false;
    OsMemory memory_pressure = OsMemory::Fine;
    std::optional<Instant> pressure_measured_at;
    bool may_try_gpu = true;
    Instant frame_start;
    bool in_between_frame = false;
    bool partial_redraw = true;
    bool dropped_frame = false;
    render::StageQuality quality = render::StageQuality::High;
    std::vector<render::WeakBitmapHandle> empty_textures;
    std::optional<std::filesystem::path> slower_note;
    std::optional<std::filesystem::path> hang_note;
    std::optional<std::filesystem::path> cache_directory;
    Clock::duration prepare_debt{};
    std::optional<rgpu::WarmUp> warm_up;       // paced by frame submission
    std::optional<rgpu::WarmUp> warm_up_idle;  // one with nothing left for the drawing thread
    // Cancelled warm-ups whose threads may still run; waited for (bounded) when the backend goes.
    std::vector<rgpu::WarmUp> retired_warm_ups;
    // Cancels a warm-up and keeps it until the backend goes.
    std::optional<uint64_t> retire(std::optional<rgpu::WarmUp>& warm_up);
    std::function<Instant()> clock;

    // Frame bookkeeping.
    bool frame_in_flight = false;
    bool in_between_in_flight = false;
    bool viewport_changed = false;
    uint32_t panics_seen = 0;
    float show_ms = 0;
    std::optional<Instant> last_switch_seen;
    bool on_gpu = false;
    // Writes made by show_drawn (for tests).
    uint64_t upload_writes = 0;
    // The shape twins, by the software shape they belong to.
    std::unordered_map<const void*, std::pair<render::WeakShapeHandle, std::shared_ptr<ShapeTwin>>>
        shape_twins;
    bool picture_holds_gpu_frame = false;
    // Whether the last GPU frame drew straight into the shown picture, and how many did (for tests).
    bool last_drew_straight = false;
    uint64_t straight_frames = 0;
    // New textures made for bitmap twins (for tests).
    uint64_t bitmap_uploads = 0;
    uint64_t bitmap_refills = 0;

    // ---- Losses, memory and idle textures ----
    // After a hang: the lost adapter, the hang note before it, whether the loss is still to count.
    struct AdapterSeen {
        vgpu::AdapterInfo info;
        std::optional<GpuNote> note_before;
        bool to_count = false;
    };
    std::optional<AdapterSeen> adapter_seen;
    // Device memory: the driver's usage and the allocator's reserved bytes, when reported.
    struct MemoryHeld {
        std::optional<uint64_t> usage;
        std::optional<uint64_t> reserved;
    };
    static MemoryHeld memory_held(const rgpu::Descriptors& descriptors);
    // A released GPU side's memory, reported once the device is idle.
    struct GiveBack {
        const void* device = nullptr;
        Instant due;
        MemoryHeld held;
        uint64_t pipeline_sets = 0;
        uint64_t kept_shape_bytes = 0;
    };
    std::optional<GiveBack> give_back;
    void report_give_back();
    uint32_t loss_count = 0;
    std::optional<Instant> last_loss;
    // Bitmaps whose CPU pixels were let go because the GPU holds them, with their filter work.
    std::vector<std::pair<render::WeakBitmapHandle, uint64_t>> let_go;
    // Caches let go while frames stayed on the GPU, which no twin holds.
    std::vector<render::WeakBitmapHandle> released_caches;
    // The switch to the GPU after which the CPU side was last released.
    std::optional<Instant> cpu_pixels_released_at;
    // After 10 s on the GPU: the CPU's pixels of caches and the kept shape strips let go.
    void release_cpu_side();
    void count_loss();
    void let_go_of_lost_device();
    // What a lost device means: `out_of_memory` when it was lost for want of memory.
    void handle_loss(bool out_of_memory, const rgpu::Loss& loss);
    void lose_caches();
    std::pair<uint64_t, uint64_t> shed_unused_since(uint64_t since);
    void let_go_idle();

    // ---- Twins ----
    std::optional<render::BitmapHandle> twin_bitmap(GpuSide& side, const render::BitmapHandle& bitmap);
    bool twin_bitmap_missing(const render::BitmapHandle& bitmap, uint64_t serial) const;
    std::optional<render::ShapeHandle> twin_shape(GpuSide& side, const render::ShapeHandle& shape);
    render::CommandList to_gpu(GpuSide& side, const render::CommandList& commands);
    std::vector<render::BitmapCacheEntry> entries_to_gpu(
        GpuSide& side, const std::vector<render::BitmapCacheEntry>& entries);
    render::Filter filter_to_gpu(GpuSide& side, const render::Filter& filter);
    std::vector<render::PixelBenderShaderArgument> args_to_gpu(
        GpuSide& side, const std::vector<render::PixelBenderShaderArgument>& args);
    // Reads what the GPU side drew (through `sync`) back into a software bitmap.
    std::expected<void, render::Error> take_from_gpu(const render::BitmapHandle& bitmap,
                                                     std::unique_ptr<render::SyncHandle> sync);
    // Draws a frame on the GPU side and shows it; false when it goes to the CPU.
    // `panic_only`: the frame goes to the GPU for a rasterizer panic while frames are on the CPU.
    bool draw_on_gpu(render::Color clear, const render::CommandList& commands,
                     const std::vector<render::BitmapCacheEntry>& entries, Instant decided,
                     bool panic_only = false);

private:
    Instant now() const { return clock ? clock() : Clock::now(); }
    void write_rows(const vgpu::Texture& texture, const uint8_t* picture, uint32_t stride, uint32_t x,
                    uint32_t y, uint32_t w, uint32_t rows, bool bgra);
    void draw_on_cpu(render::Color clear, render::CommandList commands,
                     std::vector<render::BitmapCacheEntry> entries, std::optional<Estimate> estimate,
                     float estimate_ms, float early_prepare_ms, float late_prepare_ms, bool heavy);
    void settle_verdict();
};

// The hybrid renderer over a window target T (the desktop's movie view, or a
// TextureTarget in tests and vindle-run).
template <class T>
class HybridRenderBackend final : public HybridBackend {
public:
    using Remake = typename rgpu::Presenter<T>::Remake;

    // The desktop's construction: the window's device and target, the viewport,
    // the software renderer with its raster thread, the partial-redraw setting
    // and the cache directory.
    static std::expected<std::unique_ptr<HybridRenderBackend>, std::string> with_raster_thread(
        HybridSetup setup, T target, Remake remake) {
        auto p = rgpu::Presenter<T>::create(setup.descriptors, std::move(target), std::move(remake));
        if (!p) return std::unexpected(p.error());
        auto* raw = p->get();
        return std::unique_ptr<HybridRenderBackend>(
            new HybridRenderBackend(std::move(setup), std::make_unique<PresenterOf<T>>(std::move(*p)), raw));
    }

    rgpu::Presenter<T>& window() { return *presenter_; }

private:
    HybridRenderBackend(HybridSetup setup, std::unique_ptr<PresenterOf<T>> access, rgpu::Presenter<T>* p)
        : HybridBackend(std::move(setup), std::move(access)), presenter_(p) {}
    rgpu::Presenter<T>* presenter_;
};

}  // namespace vindle::hybrid
