#pragma once
// RenderBackend: the one interface through which the player draws. Every
// renderer implements it; operations with a default here may be left alone.
//
// Arguments passed by value are taken (they pass into the renderer's ownership
// and are released by it); arguments passed by reference are only looked at for
// the length of the call. The run-time type query is dynamic_cast.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render/agal_error.hpp"
#include "render/bitmap/bitmap.hpp"
#include "render/commands.hpp"
#include "render/error.hpp"
#include "render/filters.hpp"
#include "render/handles.hpp"
#include "render/pixel_bender.hpp"
#include "render/quality.hpp"
#include "render/shape.hpp"
#include "render/stage3d.hpp"

namespace vindle::render {

struct ViewportDimensions {
    uint32_t width = 0;
    uint32_t height = 0;
    double scale_factor = 1.0;  // device pixels per logical pixel
    friend bool operator==(const ViewportDimensions&, const ViewportDimensions&) = default;
};

// One cached bitmap that a frame draws before the frame itself.
struct BitmapCacheEntry {
    CommandList commands;
    std::vector<Filter> filters;  // applied in order after drawing
    BitmapHandle handle;
    std::pair<double, double> filter_reach{0.0, 0.0};  // pixels beyond the content, x then y
    Color clear{};                                     // the cache is cleared to this first
    uint8_t shared = 0;                                // takes part in cache sharing
};

// Timings of one stage of a renderer, for the performance log.
struct StageProfile {
    std::string side;               // "gpu" for GPU passes, or the drawing context's name
    std::string name;               // the stage or pass
    std::vector<float> samples_ms;  // one time per frame
    uint64_t frames = 0;
    uint64_t pixels = 0;
};

struct PerfReport {
    std::optional<uint64_t> ceiling;        // the memory limit in force
    std::optional<uint64_t> device_used;    // the device's own allocated figure
    std::optional<uint64_t> device_budget;  // the device's recommended budget
    std::vector<std::pair<std::string, uint64_t>> memory;
    std::vector<float> raster_ms;
    std::vector<float> gpu_ms;
    std::vector<StageProfile> stages;
    uint64_t counted = 0;    // bytes held: the sum of the memory entries
    uint64_t uploaded = 0;   // reset when handed out
    uint64_t pipelines = 0;  // reset when handed out
};

// Redraw counters accumulated between two take_redraw_stats calls.
struct RedrawStats {
    uint64_t whole_mostly_changed = 0;
    uint64_t whole_cheaper = 0;
    uint64_t whole_new_setup = 0;
    uint64_t whole_other = 0;
    uint64_t partial = 0;
    uint64_t unchanged = 0;
    uint64_t skipped = 0;
    double partial_area_sum = 0.0;
    uint64_t partial_rect_sum = 0;
    uint64_t check_failures = 0;
    uint64_t finding_time_secs = 0;
    uint32_t finding_time_nanos = 0;
    friend bool operator==(const RedrawStats&, const RedrawStats&) = default;
};

struct RedrawRegions {
    std::vector<std::array<int32_t, 4>> rects;
    uint64_t value = 0;
    bool flag = false;
    friend bool operator==(const RedrawRegions&, const RedrawRegions&) = default;
};

// What a renderer's cached drawing depends on.
struct CacheDrawing {
    StageQuality quality;
    uint32_t sample_count;
    uint32_t value;
    friend bool operator==(const CacheDrawing&, const CacheDrawing&) = default;
};

// ---- Stage3D ----

// Options of a texture creation beyond its size and format.
struct TextureOptions {
    bool optimize_for_render_to_texture = false;
    uint32_t streaming_levels = 0;
};

class Context3D {
public:
    virtual ~Context3D() = default;
    virtual Context3DProfile profile() const = 0;
    virtual bool is_lost() const = 0;
    virtual BitmapHandle bitmap_handle() const = 0;
    virtual std::optional<BitmapHandle> back_buffer_handle() const = 0;
    virtual std::optional<std::pair<uint32_t, uint32_t>> back_buffer_size() const = 0;
    virtual bool buffers_cleared() const = 0;
    virtual bool should_render() const = 0;
    // Stand-ins for disposed buffers; no context provides them yet.
    virtual IndexBuffer* disposed_index_buffer_handle() { return nullptr; }
    virtual VertexBuffer* disposed_vertex_buffer_handle() { return nullptr; }
    virtual std::unique_ptr<IndexBuffer> create_index_buffer(Context3DBufferUsage usage,
                                                             uint32_t num_indices) = 0;
    virtual std::shared_ptr<VertexBuffer> create_vertex_buffer(Context3DBufferUsage usage,
                                                               uint32_t num_vertices,
                                                               uint8_t values_per_vertex) = 0;
    virtual std::expected<std::shared_ptr<Texture>, Error> create_texture(uint32_t width, uint32_t height,
                                                                          Context3DTextureFormat format,
                                                                          TextureOptions options) = 0;
    virtual std::expected<std::shared_ptr<Texture>, Error> create_cube_texture(uint32_t size,
                                                                               Context3DTextureFormat format,
                                                                               TextureOptions options) = 0;
    virtual std::expected<void, agal::AgalError> upload_shaders(
        ShaderModuleCell& program, std::span<const uint8_t> vertex_bytecode,
        std::span<const uint8_t> fragment_bytecode) = 0;
    virtual void process_command(Context3DCommand& command) = 0;
    virtual void present() = 0;
};

// ---- The renderer ----

// Receives the read-back pixels (RGBA bytes) and the row pitch in bytes.
using SyncCallback = std::function<void(std::span<const uint8_t> rgba, uint32_t row_pitch)>;

class RenderBackend {
public:
    virtual ~RenderBackend() = default;

    virtual ViewportDimensions viewport_dimensions() const = 0;
    virtual void set_viewport_dimensions(ViewportDimensions dimensions) = 0;
    virtual void set_resizing(bool /*resizing*/) {}
    // Marks host input as being handled (renderers that budget their CPU use
    // leave a core to it meanwhile); answers the previous mark.
    virtual bool set_input_in_progress(bool /*in_progress*/) { return false; }
    virtual void set_frame_rate(double /*frames_per_second*/) {}
    virtual void set_in_between_frame(bool /*in_between*/) {}
    virtual void set_stage_scale(double /*scale*/) {}
    virtual void set_auto_scale(bool /*allowed*/) {}
    // Drawn width / viewport width and drawn height / viewport height.
    virtual std::optional<std::pair<float, float>> drawn_scale() const { return std::nullopt; }
    virtual void release_unused(bool /*hidden*/) {}

    // Never fails: a renderer that cannot use a shape still returns a handle.
    virtual ShapeHandle register_shape(DistilledShape shape, BitmapSource& bitmap_source) = 0;
    virtual ShapeHandle register_shape_with_scale(DistilledShape shape, BitmapSource& bitmap_source,
                                                  float /*scale*/) {
        return register_shape(std::move(shape), bitmap_source);
    }

    // Draws into `target` within `bounds`; the handle reads the pixels back. None
    // when the drawing cannot be done or read back.
    virtual std::unique_ptr<SyncHandle> render_offscreen(BitmapHandle target, CommandList commands,
                                                         StageQuality quality, PixelRegion bounds) = 0;
    // Filters the source region into the destination at `dest_point` (which may be
    // negative; what falls outside is dropped). None when not done.
    virtual std::unique_ptr<SyncHandle> apply_filter(BitmapHandle /*source*/,
                                                     std::pair<uint32_t, uint32_t> /*source_point*/,
                                                     std::pair<uint32_t, uint32_t> /*source_size*/,
                                                     BitmapHandle /*destination*/,
                                                     std::pair<int32_t, int32_t> /*dest_point*/,
                                                     Filter /*filter*/) {
        return nullptr;
    }
    virtual bool is_filter_supported(const Filter& /*filter*/) const { return false; }
    virtual bool is_offscreen_supported() const { return false; }
    // Brings every cache entry up to date, then draws the frame over the clear colour.
    virtual void submit_frame(Color clear, CommandList commands,
                              std::vector<BitmapCacheEntry> cache_entries) = 0;

    virtual std::expected<BitmapHandle, Error> create_empty_texture(uint32_t width, uint32_t height) = 0;
    virtual std::expected<BitmapHandle, Error> register_bitmap(Bitmap bitmap) = 0;
    virtual std::expected<BitmapHandle, Error> register_text_bitmap(Bitmap bitmap) {
        return register_bitmap(std::move(bitmap));
    }
    virtual std::expected<BitmapHandle, Error> register_bitmap_drawn_only(Bitmap bitmap) {
        return register_bitmap(std::move(bitmap));
    }
    // (memory saving is in force, scale for cache textures).
    virtual std::pair<bool, float> memory_saving() const { return {false, 1.0f}; }
    // Replaces the pixels of `region` of the handle's bitmap with those of `bitmap`.
    virtual std::expected<void, Error> update_texture(const BitmapHandle& handle, Bitmap bitmap,
                                                      PixelRegion region) = 0;
    virtual std::expected<std::unique_ptr<Context3D>, Error> create_context3d(Context3DProfile profile) = 0;

    // A line for the debug display, beginning "Renderer: ".
    virtual std::string debug_info() const = 0;
    // Short name for logs and settings.
    virtual std::string_view name() const = 0;
    virtual void set_quality(StageQuality quality) = 0;

    virtual bool is_short_of_memory() const { return false; }
    // True once after a dropped frame; reading it clears it.
    virtual bool take_dropped_frame() { return false; }
    virtual std::optional<CacheDrawing> cache_drawing() const { return std::nullopt; }
    // (number of differing pixels, largest difference of one channel).
    virtual std::optional<std::pair<uint64_t, uint8_t>> differing_pixels(const BitmapHandle& /*a*/,
                                                                         const BitmapHandle& /*b*/,
                                                                         PixelRegion /*region*/) {
        return std::nullopt;
    }
    virtual std::string route_summary() const { return {}; }
    virtual uint64_t texture_changes() const { return 0; }
    virtual bool draws_same_as_last(const CommandList& /*commands*/) const { return false; }
    virtual void note_skipped_frame() {}
    virtual void set_partial_redraw(bool /*enabled*/) {}
    virtual bool shares_caches() const { return true; }
    virtual bool scrolls_caches() const { return true; }
    virtual RedrawRegions redraw_regions() const { return {}; }
    virtual std::optional<PerfReport> take_perf_report() { return std::nullopt; }
    virtual RedrawStats take_redraw_stats() { return {}; }

    virtual std::expected<PixelBenderShaderHandle, Error> compile_pixelbender_shader(
        PixelBenderShaderPtr shader) = 0;
    virtual std::expected<PixelBenderOutput, Error> run_pixelbender_shader(
        PixelBenderShaderHandle shader, const std::vector<PixelBenderShaderArgument>& arguments,
        const PixelBenderTarget& target) = 0;
    // Calls `callback` once with the drawn pixels, then releases it; a handle of
    // another renderer is refused with an error.
    virtual std::expected<void, Error> resolve_sync_handle(std::unique_ptr<SyncHandle> handle,
                                                           SyncCallback callback) = 0;
};

}  // namespace vindle::render
