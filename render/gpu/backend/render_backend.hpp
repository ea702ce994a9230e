#pragma once
// GpuRenderBackend<T>: the renderer that draws the player's frames on one GPU
// device into a render target T, and the offscreen PictureTarget whose frames
// are read back.
//
// A frame is recorded by walking its command list (GpuCommandHandler, in
// surface.cpp): each draw gets a 96-byte Transforms record addressed by its
// instance index, mask steps become stencil steps, blends take plain draws, an
// atlas slot or a layer texture of their own, and the draws go into chunks
// drawn as render passes (4x multisampled where the quality asks for it,
// resolved into the target). Each frame is compared with the last one so that
// only its damaged rectangles are redrawn.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gpu/gpu.hpp"
#include "render/backend.hpp"
#include "render/damage/damage.hpp"
#include "render/gpu/backend/frame.hpp"
#include "render/gpu/backend/gpu_times.hpp"
#include "render/gpu/backend/mesh.hpp"
#include "render/gpu/backend/sync.hpp"
#include "render/gpu/buffers/buffer_pool.hpp"
#include "render/gpu/buffers/mesh_pool.hpp"
#include "render/gpu/buffers/spare_textures.hpp"
#include "render/gpu/device/descriptors.hpp"
#include "render/gpu/filters/filter_atlas.hpp"
#include "render/gpu/pipelines/pipelines.hpp"
#include "render/gpu/presenter.hpp"
#include "render/gpu/stage3d/context3d.hpp"
#include "render/gpu/surface/blend.hpp"
#include "render/gpu/surface/cache_atlas.hpp"
#include "render/gpu/surface/target.hpp"

namespace vindle::render::gpu {

// A VINDLE_ switch read as a flag: "1", "on", "true" give true; "0", "off",
// "false" give false (after trimming white space, case-sensitive); anything
// else, or unset, gives none.
std::optional<bool> parse_env_flag(std::optional<std::string_view> value);
std::optional<bool> env_flag(const char* name);
// VINDLE_REDRAW_MAX_RECTS: trimmed, an optional leading "+", digits only; 8 otherwise.
uint64_t parse_max_redraw_rects(std::optional<std::string_view> value);

// The switches read at construction.
struct BackendSwitches {
    bool gpu_times = false;
    bool partial_redraw = true;
    uint64_t max_redraw_rects = 8;
    bool price_redraws = true;
    bool verify_redraws = false;
    static BackendSwitches from_env();
};

// The memory limit of a budget, the override (VINDLE_GPU_BUDGET_MB) first.
std::optional<uint64_t> budget_limit(const GpuBudget& budget, std::optional<uint64_t> override_bytes);
// The share of memory for temporary textures: an eighth of the machine's,
// within 256 MiB and 2 GiB, raised to a quarter of a driver's budget (at most
// 8 GiB) unless the switch is exactly "0". `raised` tells whether it was.
uint64_t texture_share(uint64_t system_memory, const GpuBudget& budget,
                       std::optional<std::string_view> share_switch, bool* raised = nullptr);
// The machine's physical memory (sysinfo); 0 when unknown.
uint64_t system_memory_bytes();
namespace perf {
// Bytes of bitmaps uploaded, process-wide (read and reset by the performance report).
extern std::atomic<uint64_t> UPLOADED;
}  // namespace perf

// Scales an RGBA bitmap larger than `limit` on a side down to fit inside limit x
// limit, keeping its aspect ratio (rounding down), with a Catmull-Rom filter.
// True when it was scaled.
bool clamp_bitmap(uint32_t limit, Bitmap& bitmap);
// The fitted size of a width x height bitmap under `limit`.
std::pair<uint32_t, uint32_t> clamped_size(uint32_t limit, uint32_t width, uint32_t height);

// Read-back buffers of at most 4 MiB are kept for reuse; larger ones are used once.
inline bool kept_for_reuse(const BufferDimensions& d) { return d.bytes() <= (4u << 20); }

// Bytes of bitmap uploads after which the pending GPU work is submitted and waited for.
inline constexpr uint64_t UPLOAD_WAIT_BYTES = 64u << 20;

// The offscreen picture a frame is drawn into.
class PictureTarget {
public:
    PictureTarget(vgpu::Device device, uint32_t width, uint32_t height,
                  vgpu::TextureFormat format = vgpu::TextureFormat::Rgba8Unorm);
    // The texture given through draw_into, else the own texture (made at the
    // picture size when missing). Never none.
    std::optional<TargetFrame> get_next_texture();
    vgpu::SubmissionIndex submit(vgpu::Device& device, vgpu::Queue& queue,
                                 std::span<const vgpu::CommandBuffer> buffers, TargetFrame frame);
    void draw_into(TargetFrame frame);
    // Back to drawing into the own texture after draw_into.
    void draw_into_own() { given_.reset(); }
    void resize(uint32_t width, uint32_t height);
    vgpu::TextureFormat format() const { return format_; }
    std::pair<uint32_t, uint32_t> size() const { return {width_, height_}; }
    // Bytes of the texture it owns (0 while none).
    uint64_t owned_bytes() const;

private:
    vgpu::Device device_;
    uint32_t width_;
    uint32_t height_;
    vgpu::TextureFormat format_;
    std::optional<TargetFrame> own_;
    std::optional<TargetFrame> given_;
};

// Premultiplied RGBA pixels of a read-back frame, rows tightly packed.
struct FramePixels {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

// Pixel snapping of a bitmap's matrix (translation in twips).
Matrix snap_matrix(Matrix m, PixelSnapping snapping);
// The Transforms of a draw: the matrix to target pixels at `origin`, tz, and colours.
Transforms make_transforms(const Matrix& m, float tz, const swf::ColorTransform& ct,
                           std::pair<uint32_t, uint32_t> origin = {0, 0});
Transforms make_transforms(const Matrix& m, Color color, std::pair<uint32_t, uint32_t> origin = {0, 0});

// A layer texture blended back as a draw or read by a blend: the texture (a
// pooled one returns to its pool when the last user is dropped) and its bind
// group in the bitmap layout (clamped, nearest).
struct LayerTexture {
    TargetTexture texture;
    vgpu::BindGroup bind_group;
    std::shared_ptr<const void> keep;  // an atlas the texture belongs to
};

// One recorded draw of a frame.
struct DrawCommand {
    enum class Kind : uint8_t {
        RenderBitmap,
        RenderShape,
        DrawRect,
        DrawLine,
        DrawLineRect,
        PushMask,
        ActivateMask,
        DeactivateMask,
        PopMask,
        RenderTexture,
        RenderAlphaMask
    };
    Kind kind = Kind::DrawRect;
    uint32_t instance = 0;       // within its draw list
    uint64_t vertex_offset = 0;  // bitmaps and layers: first vertex's byte offset in the list's vertices
    bool single_triangle = false;
    bool smoothing = false;
    // Stage3D output: drawn opaque (colour replaced, the target's alpha kept).
    bool opaque = false;
    // The trivial blend the draw is drawn with.
    TrivialBlend blend = TrivialBlend::Normal;
    // The partial-redraw rectangles it touches (bit i: rectangle i mod 8).
    uint8_t parts = 255;
    std::optional<BitmapHandle> bitmap;
    std::optional<ShapeHandle> shape;
    // RenderTexture: the layer and its bind group; RenderAlphaMask: the maskee's
    // texture with the alpha-mask bind group, the mask's texture kept in `keep`.
    std::shared_ptr<LayerTexture> layer;
};
// Draws sharing one transforms upload (at most the chunk's record count).
struct DrawList {
    std::vector<DrawCommand> commands;
    std::vector<uint8_t> transforms;
    std::vector<uint8_t> vertices;
};

// A blend of a layer drawn from a copy of what lies under it.
struct GroupedBlend {
    std::shared_ptr<LayerTexture> layer;
    LayerRegion region;
    ComplexBlend index = ComplexBlend::Multiply;
};
// What a command list records to, drawn in order: draws; one layer blended by
// a shader-drawn blend; complex blends that do not overlap, drawn together.
struct Chunk {
    enum class Kind : uint8_t { Draws, Blend, GroupedBlends, ShaderBlend };
    Kind kind = Kind::Draws;
    DrawList list;               // Draws
    bool needs_stencil = false;  // Draws
    GroupedBlend blend;          // Blend
    bool in_mask = false;        // Blend
    std::vector<GroupedBlend> grouped;
    // ShaderBlend: the Pixel Bender kernel that blends `blend.layer` over the target.
    std::optional<PixelBenderShaderHandle> shader;
};

// Where Alpha and Erase blends read their backdrop: nowhere (nothing is
// drawn), the target being drawn, or another target (an enclosing layer).
class CommandTarget;
struct BlendSource {
    enum class Kind : uint8_t { None, This, Given };
    Kind kind = Kind::None;
    CommandTarget* target = nullptr;
};

// A blend ready to draw: its layer, a copy of what lies under its region, and
// the mask nesting it was prepared under.
struct PendingBlend {
    std::shared_ptr<LayerTexture> layer;
    TargetTexture backdrop;
    vgpu::BindGroup bind_group;  // backdrop, layer, clamped nearest sampler
    LayerRegion region;
    uint32_t mask_count = 0;
    bool needs_stencil = false;
    MaskState mask_state = MaskState::NoMask;
    ComplexBlend index = ComplexBlend::Multiply;
};

// Small blend layers drawn together into one texture.
struct LayerAtlas {
    std::unique_ptr<CommandTarget> target;
    ShelfPacker packer;
    struct Placed {
        std::vector<DrawList> lists;
        LayerRegion slot;
    };
    std::vector<Placed> layers;
    vgpu::Texture colour;  // the texture blended back from, with its bind group
    vgpu::TextureView view;
    vgpu::BindGroup bind_group;
    bool drawn = false;
};

// A registered shape waiting for the next tessellation pass.
struct PendingShape {
    std::shared_ptr<Mesh> handle;
    PreparedShape shape;
    std::vector<std::pair<uint16_t, BitmapHandle>> bitmaps;
    uint16_t id = 0;
};
// A tessellated shape waiting for its upload (left out for lack of GPU memory between passes).
struct TessellatedShape {
    std::shared_ptr<Mesh> handle;
    render::Mesh mesh;
    std::vector<std::pair<uint16_t, BitmapHandle>> bitmaps;
    uint16_t id = 0;
};
// Tessellates prepared shapes on the data-parallel pool, each piece of work
// with its own tessellator; the output is in the order of the input.
std::vector<render::Mesh> tessellate_shapes(std::vector<PreparedShape> shapes);
// The reach of a tessellated mesh's vertices in twips (all fields invalid when it has none).
TwipsRect mesh_vertex_bounds(const render::Mesh& mesh);

// The stencil step of a mask command: the mask count after it, the mask state
// and the stencil reference.
struct MaskStep {
    uint32_t count;
    MaskState state;
    uint32_t reference;
};
MaskStep mask_step(DrawCommand::Kind kind, uint32_t count);

// Everything a backend does that does not depend on its target.
class GpuBackendCore {
public:
    GpuBackendCore(std::shared_ptr<Descriptors> descriptors, ViewportDimensions viewport,
                   vgpu::TextureFormat format);
    ~GpuBackendCore();

    std::shared_ptr<Descriptors> descriptors;
    ViewportDimensions viewport;
    vgpu::TextureFormat format;
    StageQuality quality = StageQuality::High;
    uint32_t sample_count = 1;
    BackendSwitches switches;
    bool short_of_memory = false;
    bool dropped_frame = false;
    bool full_redraw_pending = true;
    uint64_t frame_number = 0;
    uint64_t texture_changes = 1;
    uint32_t cache_generation = 0;
    RedrawStats redraw_stats;
    RedrawRegions regions;
    // Damage is measured even for frames drawn whole (the hybrid renderer's GPU
    // side weighs its frames by it).
    bool measured_redraws = false;
    // With measured_redraws, set by every frame drawn: the area redrawn, the area
    // of the entries drawn inside it, and that of the changed entries inside it.
    std::optional<std::array<uint64_t, 3>> redraw_areas;
    std::shared_ptr<std::atomic<uint32_t>> texture_failures = std::make_shared<std::atomic<uint32_t>>(0);
    TexturePool layer_pool;
    TexturePool offscreen_pool;
    TexturePool atlas_pool;
    SpareTextures spare_textures;
    // Where the memory limit comes from and what was learned when memory ran out.
    GpuBudget budget;
    uint32_t frames_since_budget_check = 0;
    // The counted GPU memory at the last budget check.
    uint64_t budget_checked_bytes = 0;
    // After a frame: checks the budget every 48 frames, or at once when the
    // counted memory grew by more than an eighth of the limit since the last
    // check; `target_bytes` is what the target's own texture holds. True when it checked.
    bool check_budget(uint64_t target_bytes);
    // The GPU work recorded since the last submission.
    std::unique_ptr<ActiveFrame> frame;
    // The share of GPU memory given to temporary textures.
    uint64_t texture_memory = 1ull << 30;
    // The partial-redraw rectangles of the next drawing, with each top-level command's parts byte.
    std::optional<Scissors> scissors;
    // The last frame read back.
    std::optional<FramePixels> last_pixels;
    // Bitmap bytes uploaded since the last submission (see UPLOAD_WAIT_BYTES).
    uint64_t uploaded_bytes = 0;
    // Device loss: the power preference of replacement probes, the last probe
    // (at most one a second), the clock read for it and the probe itself
    // (opening an adapter and device of the lost one's backend; tests replace it).
    using Clock = std::chrono::steady_clock;
    vgpu::PowerPreference power_preference = vgpu::PowerPreference::HighPerformance;
    std::optional<Clock::time_point> last_replace_attempt;
    std::function<Clock::time_point()> clock = [] { return Clock::now(); };
    std::function<std::expected<void, std::string>()> probe_device;
    uint64_t replace_attempts = 0;
    // Frame timing (VINDLE_GPU_TIMES) and GPU pass timing (VINDLE_GPU_PASSES).
    std::optional<GpuTimes> gpu_times;
    std::optional<GpuPasses> gpu_passes;
    std::unique_ptr<PassProfiler> profiler;
    // The read-back buffers of sync handles, shared with the handles given out.
    std::shared_ptr<ReadbackPool> readback_buffers = std::make_shared<ReadbackPool>(readback_buffer_pool());
    // The read-back buffer kept between frames, with its dimensions.
    std::optional<std::pair<BufferDimensions, vgpu::Buffer>> readback;
    // Test hook: an upload attempt of a mesh for which it answers true fails as
    // if the mesh pools had no room.
    std::function<bool(const Mesh&)> fail_upload;
    // Recomputes the memory limit from the budget (and VINDLE_GPU_BUDGET_MB) into the memory count.
    void apply_budget();
    // Sizes the temporary textures' share and the pools from the machine's memory.
    void set_system_memory(uint64_t bytes);
    // Frees every piece of GPU memory kept for reuse.
    void release_unused_memory();
    // Bytes the device has in use.
    uint64_t device_memory_in_use() const;
    PerfReport take_perf_report();
    // The window is being resized: frames are drawn whole.
    bool resizing = false;
    // False after resizing the target ran out of memory: the next frame fits it again.
    bool target_fitted = true;
    // Moves the backend onto a new device (its target is the caller's): pools,
    // frame recording and profiler made anew, shapes waiting for tessellation or
    // upload dropped; the next frame is dropped and the one after drawn whole.
    // Viewport, quality and registered shapes' meshes stay.
    void replace_device(std::shared_ptr<Descriptors> next);
    // Runs a change of the render target under an out-of-memory and a validation
    // error scope: false when it ran out of memory (recorded on the device).
    bool guarded_target_change(const std::function<void()>& change);

    // What the last frame drew, with the parameters it was drawn with.
    struct DrawnParams {
        vgpu::TextureFormat format = vgpu::TextureFormat::Rgba8Unorm;
        Color clear;
        uint32_t viewport_width = 0, viewport_height = 0;
        uint32_t width = 0, height = 0;
        uint32_t samples = 1;
        StageQuality quality = StageQuality::High;
        friend bool operator==(const DrawnParams&, const DrawnParams&) = default;
    };
    struct LastDrawn {
        damage::DrawnFrame record;
        DrawnParams params;
    };
    std::optional<LastDrawn> last_drawn;
    enum class RedrawKind : uint8_t { Unchanged = 0, Whole = 1, Partial = 2 };
    struct RedrawChoice {
        RedrawKind kind = RedrawKind::Whole;
        std::vector<damage::Rect> rects;
    };
    // Chooses how much of a frame to redraw against the last one, counting the choice.
    RedrawChoice choose_redraw(damage::DrawnFrame& record, const DrawnParams& params, bool forced);
    // Whether `commands` draws exactly what the last frame drew.
    bool draws_same_as_last(const CommandList& commands) const {
        return last_drawn && last_drawn->record.matches(commands);
    }
    // How many pixels of a region differ between two of this backend's bitmaps,
    // and by how much at most; none when a read-back failed.
    std::optional<std::pair<uint64_t, uint8_t>> differing_pixels(const BitmapHandle& a, const BitmapHandle& b,
                                                                 PixelRegion region);

    // Shapes registered since the last tessellation pass, and tessellated ones
    // waiting for room in the mesh pools.
    std::vector<PendingShape> pending_shapes;
    std::vector<TessellatedShape> tessellated_shapes;
    // Prepares a shape for the next tessellation pass; no GPU work is done here.
    ShapeHandle register_shape(DistilledShape shape, BitmapSource& source, RenderBackend& backend,
                               float scale = 1.0f);
    // Tessellates the pending shapes in parallel and uploads them, with the
    // waiting ones first; a shape that finds no memory after one release waits
    // for the next pass.
    void tessellate_pending_shapes();
    std::expected<BitmapHandle, Error> register_bitmap(Bitmap bitmap);
    std::expected<BitmapHandle, Error> register_text_bitmap(Bitmap bitmap);
    std::expected<BitmapHandle, Error> register_bitmap_drawn_only(Bitmap bitmap);
    // One texture for an RGBA bitmap (scaled down to the device's limit), its
    // pixels written and its memory counted; a drawn-only bitmap's content is
    // fixed until it is first updated.
    std::expected<BitmapHandle, Error> make_bitmap(Bitmap rgba, bool drawn_only);
    // A 2D RGBA texture a bitmap can be drawn from, copied and drawn into.
    std::expected<vgpu::Texture, Error> create_bitmap_texture(uint32_t width, uint32_t height);
    // A texture the bitmap caches draw into: a spare one of this size when there
    // is one; larger than the device takes is refused.
    std::expected<BitmapHandle, Error> create_empty_texture(uint32_t width, uint32_t height);
    std::expected<void, Error> update_texture(const BitmapHandle& handle, Bitmap bitmap, PixelRegion region);
    // Runs a GPU call that may run out of memory under error scopes; when it
    // does, what is kept for reuse is released, the device waited for and the
    // call made once more. False when the second attempt ran out too.
    bool guarded_call(const std::function<void()>& call);
    // Called before each write of update_texture (tests).
    std::function<void()> texture_hook;
    // Draws the bitmap caches, then records, draws and reads back one frame
    // into `target`; the command buffers are handed to `submit`. False when
    // the frame was dropped.
    bool draw_frame(Color clear, CommandList commands, std::vector<BitmapCacheEntry> caches,
                    const TargetFrame& target,
                    const std::function<void(std::span<const vgpu::CommandBuffer>)>& submit,
                    uint64_t target_owned_bytes = 0);
    // Draws the caches in drawing order into their textures, with their filters.
    // True when a draw was skipped because its pipeline was still being made.
    bool draw_caches(std::vector<BitmapCacheEntry> entries);
    // A frame missed a pipeline; the first frame after it that misses none is
    // reported as dropped.
    bool stalled = false;
    // Records one render pass of `commands` into the target at `samples`
    // samples, cleared to `clear` (premultiplied) or loading its contents,
    // replayed once per part of `scissors`. False when a texture could not be had.
    bool record_into(const CommandList& commands, const TargetFrame& target, uint32_t samples,
                     std::optional<vgpu::Color> clear, const std::optional<Scissors>& scissors);
    // Draws a command list into a command target: its samples made for a
    // draws-only list, one pass replayed per part. False when a texture could
    // not be had.
    bool draw_commands(CommandTarget& target, const CommandList& commands,
                       const std::optional<Scissors>& scissors, BlendSource source = {}, bool opaque = false);
    // Draws a command list into a new target of `size` begun as `start` (its
    // textures from `pool`), then draws the result into `destination` with the
    // copy pipeline. False when a texture could not be had.
    bool draw_commands_and_copy_to(const vgpu::TextureView& destination, vgpu::Extent3d size,
                                   vgpu::TextureFormat format, uint32_t samples, TargetStart start,
                                   const CommandList& commands, TexturePool& pool, BlendSource source = {});
    // Draws one batch of chunks into a target, carrying the mask nesting and
    // the pending blends of `state` from batch to batch.
    struct DrawState {
        uint32_t mask_count = 0;
        MaskState mask_state = MaskState::NoMask;
        std::vector<PendingBlend> pending;
        uint32_t batches = 0;
        bool ok = true;
    };
    void draw_chunks(CommandTarget& target, std::vector<Chunk> chunks, DrawState& state,
                     const std::optional<Scissors>& scissors, bool last, const BlendSource& source);
    // Draws the layers placed in an atlas into its texture, in one pass.
    void draw_layer_atlas(LayerAtlas& atlas);
    // What the blends of the frames drawn so far took (for tests and reports).
    struct BlendCounts {
        uint64_t layer_textures = 0;  // layers with a texture of their own
        uint64_t atlases = 0;         // layer atlases made
        uint64_t atlas_layers = 0;    // layers placed in atlases
        uint64_t atlas_parts = 0;     // atlases drawn through their used corner
        uint64_t blend_chunks = 0;
        uint64_t grouped_chunks = 0;
        uint64_t backdrops = 0;  // backdrop copies
        uint64_t flushes = 0;    // batches drawn before the end of a list
    };
    BlendCounts blend_counts;
    // Draws `commands` onto the bitmap's pixels (through a pooled copy, so that
    // the bitmap may show itself); none when its texture is lost.
    std::unique_ptr<SyncHandle> render_offscreen(const BitmapHandle& handle, CommandList commands,
                                                 StageQuality quality, PixelRegion bounds);
    // Filters a region of one bitmap into another at a point (clipped to it); none
    // when either texture is lost or nothing lands inside the destination.
    std::unique_ptr<SyncHandle> apply_filter(const BitmapHandle& source,
                                             std::pair<uint32_t, uint32_t> source_point,
                                             std::pair<uint32_t, uint32_t> source_size,
                                             const BitmapHandle& destination,
                                             std::pair<int32_t, int32_t> dest_point, const Filter& filter);
    // Pixel Bender kernels: compiled for this device, and run as a ShaderJob into
    // a bitmap (a sync handle of it) or into float bytes (4 floats a pixel).
    std::expected<PixelBenderShaderHandle, Error> compile_pixelbender_shader(PixelBenderShaderPtr shader);
    std::expected<PixelBenderOutput, Error> run_pixelbender_shader(
        PixelBenderShaderHandle shader, const std::vector<PixelBenderShaderArgument>& args,
        const PixelBenderTarget& target);
    // Small caches queued during the cache walk, drawn together by draw_cache_atlas.
    CacheAtlas cache_atlas;
    uint64_t cache_atlas_pages = 0;  // pages drawn, for tests
    bool cache_atlas_on = true;      // off: every cache drawn on its own (tests, benchmarks)
    // Draws the queued caches into atlas pages, copies each out into its texture
    // and applies their filters.
    void draw_cache_atlas();
    // Caches whose filter chains are applied together.
    FilterAtlas filter_atlas;
    bool filter_atlas_on = true;  // off: every chain through the single-filter road (tests, benchmarks)
    // Queues a drawn cache's filters in the filter atlas when it admits them, else applies them now.
    void filter_cache(Texture& texture, const BitmapHandle& handle, std::vector<Filter> filters);
    // Queues a cache's filters in the filter atlas; false when the atlas does not take them.
    bool queue_in_filter_atlas(Texture& texture, const BitmapHandle& handle,
                               const std::vector<Filter>& filters);
    // Draws the cache atlas, then applies the filter atlas.
    void draw_atlases();
    // Applies a cache's filters one after another and copies the last result over
    // the cache (inside the caller's "Filters" scope).
    void apply_cache_filters(Texture& texture, const std::vector<Filter>& filters);
    // The sync handle of an offscreen job that drew into `target`.
    std::unique_ptr<SyncHandle> make_queue_sync_handle(TextureTarget target,
                                                       std::optional<vgpu::SubmissionIndex> index,
                                                       BitmapHandle handle, PixelRegion copy_area);
    std::expected<void, Error> resolve_sync_handle(std::unique_ptr<SyncHandle> handle, SyncCallback callback);
    // A frame while the device is lost: probes for a replacement at most once a second.
    void lost_frame();
    // When more released GPU memory than release_wait_bytes(texture_memory) is
    // not yet freed: submits and waits for the device. True when it waited.
    bool wait_for_release();
    void set_quality(StageQuality q);
    std::string debug_info() const;

    // Records a command list into draw lists (exposed for tests).
    std::vector<DrawList> record(const CommandList& commands, std::pair<uint32_t, uint32_t> size,
                                 const std::vector<uint8_t>* parts = nullptr,
                                 const vgpu::Texture* target = nullptr);

private:
    // Counts bytes written to textures since the last submission; past
    // UPLOAD_WAIT_BYTES the queued writes are submitted and waited for.
    void note_upload(uint64_t bytes);
    uint32_t max_per_list_ = 200;
};

template <class T>
class GpuRenderBackend final : public RenderBackend, public Shell<T> {
public:
    GpuRenderBackend(std::shared_ptr<Descriptors> descriptors, T target, ViewportDimensions viewport)
        : core_(std::move(descriptors), viewport, target.format()), target_(std::move(target)) {}

    // Resizes the target to the viewport (rounded while resizing) when it
    // differs or when forced; a new layer pool when the size changed outside a resize.
    // Running out of memory while resizing leaves target_fitted false, so that
    // the next frame fits it again.
    void fit_target(bool force) {
        const std::pair<uint32_t, uint32_t> current = target_.size();
        const auto next =
            fitted_size({core_.viewport.width, core_.viewport.height}, current, core_.resizing,
                        core_.target_fitted, core_.descriptors->limits.max_texture_dimension_2d);
        if (next != current || force || !core_.target_fitted) {
            if constexpr (requires { target_.resize(next.first, next.second); })
                core_.target_fitted = core_.guarded_target_change(
                    [&] { target_.resize(std::max(next.first, 1u), std::max(next.second, 1u)); });
            else
                core_.target_fitted = true;
            core_.texture_changes++;
            core_.full_redraw_pending = true;
        }
        if (next != current && !core_.resizing)
            core_.layer_pool = TexturePool::layer(core_.texture_memory, core_.texture_failures);
    }
    void set_resizing(bool resizing) override {
        if (resizing == core_.resizing) return;
        core_.resizing = resizing;
        fit_target(false);
    }

    // Shell.
    const std::shared_ptr<Descriptors>& shell_descriptors() const override { return core_.descriptors; }
    T& shell_target() override { return target_; }
    std::pair<uint32_t, uint32_t> shell_viewport() const override {
        return {core_.viewport.width, core_.viewport.height};
    }
    std::pair<uint32_t, uint32_t> shell_drawn_size() const override { return shell_viewport(); }
    void replace_device(std::shared_ptr<Descriptors> descriptors, T target) override {
        target_ = std::move(target);
        core_.replace_device(std::move(descriptors));
    }
    uint64_t gpu_memory_in_use() const override {
        const auto [w, h] = target_.size();
        return std::max(core_.device_memory_in_use(),
                        core_.descriptors->memory.total() + uint64_t(w) * h * 4);
    }

    T& target() { return target_; }
    GpuBackendCore& core() { return core_; }
    // The pixels of the last frame, read back after it was drawn.
    const std::optional<FramePixels>& last_frame() const { return core_.last_pixels; }

    ViewportDimensions viewport_dimensions() const override { return core_.viewport; }
    void set_viewport_dimensions(ViewportDimensions d) override {
        const uint32_t limit = core_.descriptors->limits.max_texture_dimension_2d;
        d.width = std::clamp<uint32_t>(d.width, 1, limit);
        d.height = std::clamp<uint32_t>(d.height, 1, limit);
        core_.viewport = d;
        core_.full_redraw_pending = true;
        core_.texture_changes++;
        fit_target(!core_.resizing);
    }
    ShapeHandle register_shape(DistilledShape shape, BitmapSource& source) override {
        return core_.register_shape(std::move(shape), source, *this, 1.0f);
    }
    ShapeHandle register_shape_with_scale(DistilledShape shape, BitmapSource& source, float scale) override {
        return core_.register_shape(std::move(shape), source, *this, scale);
    }
    void tessellate_pending_shapes() { core_.tessellate_pending_shapes(); }
    std::unique_ptr<SyncHandle> render_offscreen(BitmapHandle handle, CommandList commands,
                                                 StageQuality quality, PixelRegion bounds) override {
        return core_.render_offscreen(handle, std::move(commands), quality, bounds);
    }
    bool is_filter_supported(const Filter& filter) const override;
    bool is_offscreen_supported() const override { return true; }
    std::unique_ptr<SyncHandle> apply_filter(BitmapHandle source, std::pair<uint32_t, uint32_t> source_point,
                                             std::pair<uint32_t, uint32_t> source_size,
                                             BitmapHandle destination, std::pair<int32_t, int32_t> dest_point,
                                             Filter filter) override {
        return core_.apply_filter(source, source_point, source_size, destination, dest_point, filter);
    }
    void submit_frame(Color clear, CommandList commands, std::vector<BitmapCacheEntry> caches) override {
        // A resize that ran out of memory is tried again.
        if (!core_.target_fitted && !core_.descriptors->shared->lost.get()) {
            core_.tessellate_pending_shapes();
            fit_target(false);
        }
        auto [w, h] = target_.size();
        if (w == 0 || h == 0) {
            // Nothing to draw into: an empty picture.
            core_.last_pixels = FramePixels{w, h, {}};
            return;
        }
        auto frame = target_.get_next_texture();
        if (!frame) {
            core_.full_redraw_pending = true;
            return;
        }
        uint64_t owned = uint64_t(w) * h * 4;
        if constexpr (requires { target_.owned_bytes(); }) owned = target_.owned_bytes();
        core_.draw_frame(
            clear, std::move(commands), std::move(caches), *frame,
            [&](std::span<const vgpu::CommandBuffer> buffers) {
                target_.submit(core_.descriptors->device, core_.descriptors->queue, buffers, *frame);
            },
            owned);
    }
    std::expected<BitmapHandle, Error> create_empty_texture(uint32_t width, uint32_t height) override {
        return core_.create_empty_texture(width, height);
    }
    std::expected<BitmapHandle, Error> register_bitmap(Bitmap bitmap) override {
        return core_.register_bitmap(std::move(bitmap));
    }
    std::expected<BitmapHandle, Error> register_text_bitmap(Bitmap bitmap) override {
        return core_.register_text_bitmap(std::move(bitmap));
    }
    std::expected<BitmapHandle, Error> register_bitmap_drawn_only(Bitmap bitmap) override {
        return core_.register_bitmap_drawn_only(std::move(bitmap));
    }
    std::expected<void, Error> update_texture(const BitmapHandle& handle, Bitmap bitmap,
                                              PixelRegion region) override {
        return core_.update_texture(handle, std::move(bitmap), region);
    }
    std::expected<std::unique_ptr<Context3D>, Error> create_context3d(Context3DProfile profile) override {
        if (core_.descriptors->shared->lost.get()) return std::unexpected(Error::device_lost());
        return std::unique_ptr<Context3D>(std::make_unique<GpuContext3D>(core_.descriptors, profile));
    }
    std::string debug_info() const override { return core_.debug_info(); }
    std::string_view name() const override { return "vulk"; }
    void set_quality(StageQuality quality) override { core_.set_quality(quality); }
    bool is_short_of_memory() const override { return core_.short_of_memory; }
    std::pair<bool, float> memory_saving() const override {
        return {core_.budget.source.kind == BudgetSource::Kind::Driver, 1.0f};
    }
    std::optional<PerfReport> take_perf_report() override { return core_.take_perf_report(); }
    bool take_dropped_frame() override { return std::exchange(core_.dropped_frame, false); }
    std::optional<CacheDrawing> cache_drawing() const override {
        return CacheDrawing{
            core_.quality,
            core_.descriptors->quality_sample_count(core_.quality, vgpu::TextureFormat::Rgba8Unorm),
            core_.cache_generation};
    }
    uint64_t texture_changes() const override { return core_.texture_changes; }
    void note_skipped_frame() override {
        core_.redraw_stats.skipped++;
        core_.regions.rects.clear();
        core_.regions.flag = false;
    }
    void set_partial_redraw(bool on) override {
        if (on == core_.switches.partial_redraw) return;
        core_.switches.partial_redraw = on;
        core_.full_redraw_pending = true;
    }
    RedrawRegions redraw_regions() const override { return core_.regions; }
    bool draws_same_as_last(const CommandList& commands) const override {
        return core_.draws_same_as_last(commands);
    }
    std::optional<std::pair<uint64_t, uint8_t>> differing_pixels(const BitmapHandle& a, const BitmapHandle& b,
                                                                 PixelRegion region) override {
        return core_.differing_pixels(a, b, region);
    }
    RedrawStats take_redraw_stats() override { return std::exchange(core_.redraw_stats, RedrawStats{}); }
    std::expected<PixelBenderShaderHandle, Error> compile_pixelbender_shader(
        PixelBenderShaderPtr shader) override {
        return core_.compile_pixelbender_shader(std::move(shader));
    }
    std::expected<PixelBenderOutput, Error> run_pixelbender_shader(
        PixelBenderShaderHandle shader, const std::vector<PixelBenderShaderArgument>& args,
        const PixelBenderTarget& target) override {
        return core_.run_pixelbender_shader(std::move(shader), args, target);
    }
    std::expected<void, Error> resolve_sync_handle(std::unique_ptr<SyncHandle> handle,
                                                   SyncCallback callback) override {
        return core_.resolve_sync_handle(std::move(handle), std::move(callback));
    }

private:
    GpuBackendCore core_;
    T target_;
};

// The GPU pass profiler of a device: timer queries only when VINDLE_GPU_PASSES is
// set (or `timed` says so). The text of what failed when the profiler's query set
// or buffer could not be made.
std::expected<std::unique_ptr<PassProfiler>, std::string> make_profiler(Descriptors& descriptors);
std::expected<std::unique_ptr<PassProfiler>, std::string> make_profiler(Descriptors& descriptors, bool timed);

// Where a filter result of `result` pixels lands at `point` in a destination of
// `destination` pixels, along one axis: the first result pixel copied, the first
// destination pixel written and the count (0: nothing lands).
struct FilterPlacement {
    uint32_t cut = 0;
    uint32_t at = 0;
    uint32_t size = 0;
};
FilterPlacement place_filter_result(int32_t point, uint32_t result, uint32_t destination);

// The profiler scope of a filter applied to a cache whose larger side is
// `largest_side`: its name, with per-pass timing on followed by " up to Npx"
// (N the smallest power of two not below the side).
std::string filter_scope_name(const Filter& filter, uint32_t largest_side, bool timing);

// Which filters the GPU renderer applies itself.
bool gpu_filter_supported(const Filter& filter);
template <class T>
bool GpuRenderBackend<T>::is_filter_supported(const Filter& filter) const {
    return gpu_filter_supported(filter);
}

}  // namespace vindle::render::gpu
