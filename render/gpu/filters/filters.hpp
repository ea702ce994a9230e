#pragma once
// The GPU filter set of a device (`Filters`): the layouts and once-made
// pipelines of the five drawn filter passes (colour matrix, glow, bevel,
// displacement map, blur) and, where the device can run them, the compute blur
// and composite; the single-filter road `Filters::apply`, which filters one
// rectangle of a texture into a new target.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gpu/gpu.hpp"
#include "render/filters.hpp"
#include "render/gpu/surface/target.hpp"

namespace vindle::render::gpu {

class Descriptors;
class UploadBuffers;

// One value per multisample count 1, 2, 4, 8 and 16.
inline constexpr size_t SAMPLE_COUNT_SLOTS = 5;
// The slot of a sample count; any other count is fatal.
size_t sample_count_slot(uint32_t sample_count);

// Render pipelines by sample count, each made once on first request.
class PipelineSlots {
public:
    template <class Make>
    vgpu::RenderPipeline get(uint32_t sample_count, Make&& make) {
        const size_t slot = sample_count_slot(sample_count);
        std::call_once(once_[slot], [&] {
            pipelines_[slot] = make();
            made_[slot].store(true);
        });
        return pipelines_[slot];
    }
    bool made(uint32_t sample_count) const { return made_[sample_count_slot(sample_count)].load(); }

private:
    std::array<std::once_flag, SAMPLE_COUNT_SLOTS> once_;
    std::array<vgpu::RenderPipeline, SAMPLE_COUNT_SLOTS> pipelines_;
    std::array<std::atomic<bool>, SAMPLE_COUNT_SLOTS> made_{};
};

// What a filter pass reads: a rectangle of a texture.
struct FilterSource {
    vgpu::Texture texture;
    std::pair<uint32_t, uint32_t> point{0, 0};
    std::pair<uint32_t, uint32_t> size{0, 0};

    static FilterSource whole(const vgpu::Texture& t) {
        return {t, {0, 0}, {t.size().width, t.size().height}};
    }
    // The triangle over the whole target: position (0, 0), (2, 0), (0, 2) with the
    // source's texture coordinates stretched over it. 48 bytes.
    std::array<float, 12> vertices() const;
};

// The blur way and blur-size policies of a device, with the lines logged for them.
struct BlurWayInputs {
    std::string adapter_name;
    uint32_t vendor = 0;
    vgpu::Backend backend = vgpu::Backend::Vulkan;
    std::optional<std::string> drawn_blurs;  // VINDLE_DRAWN_BLURS, none when unset
    bool storage_rgba8 = false;              // rgba8unorm may be a storage texture
    bool compute_shaders = false;
    vgpu::Limits limits;
};
struct BlurWay {
    bool computed = false;
    uint32_t full_size_cache_limit = 0;
    bool reduces_big_blurs = true;
    std::vector<std::string> compute_logs;  // render_gpu::filters::blur_compute
    std::vector<std::string> blur_logs;     // render_gpu::filters::blur
};
BlurWay decide_blur_way(const BlurWayInputs& in);

// Records of the drawn passes, as the shaders read them.
struct BlurUniform {
    float dir_x = 0, dir_y = 0, full_size = 0, m = 0, m2 = 0, first_weight = 0, last_offset = 0,
          last_weight = 0;
    std::array<float, 4> bounds{0, 0, 1, 1};
};
static_assert(sizeof(BlurUniform) == 48);
struct GlowUniform {
    std::array<float, 4> color{};
    float strength = 0;
    uint32_t inner = 0, knockout = 0, composite_source = 0;
    std::array<float, 4> bounds{0, 0, 1, 1};
};
static_assert(sizeof(GlowUniform) == 48);
struct BevelUniform {
    std::array<float, 4> highlight_color{};
    std::array<float, 4> shadow_color{};
    float strength = 0;
    uint32_t bevel_type = 0, knockout = 0, composite_source = 1;
};
static_assert(sizeof(BevelUniform) == 48);
struct DisplacementMapUniform {
    std::array<float, 4> color{};
    uint32_t components = 0, mode = 0;
    float scale_x = 0, scale_y = 0, source_width = 0, source_height = 0, map_width = 0, map_height = 0,
          offset_x = 0, offset_y = 0, viewscale_x = 1, viewscale_y = 1;
};
static_assert(sizeof(DisplacementMapUniform) == 64);

// One blur step: along rows (horizontal) or columns, of a box of `size`.
struct BlurStep {
    bool horizontal = true;
    float size = 0;
    friend bool operator==(const BlurStep&, const BlurStep&) = default;
};
// Factors and sizes of a blur made on a shrunk texture.
struct BlurReduction {
    uint32_t factor_x = 1;
    float size_x = 0;
    uint32_t factor_y = 1;
    float size_y = 0;
};
// A blur's parameters: 16.16 sizes and the flags byte with the passes in bits 3 to 7.
struct BlurParams {
    int32_t blur_x = 0;
    int32_t blur_y = 0;
    uint8_t flags = 0;
    uint8_t passes() const { return flags >> 3; }
};

// Compute blur records.
struct IRect {
    int32_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    int32_t width() const { return max_x > min_x ? max_x - min_x : 0; }
    int32_t height() const { return max_y > min_y ? max_y - min_y : 0; }
    friend bool operator==(const IRect&, const IRect&) = default;
};
struct ComputeBlurStep {
    IRect region;
    IRect reach;
    IRect bounds;
    std::pair<int32_t, int32_t> offset{0, 0};
    float size = 0;
    bool horizontal = true;
};
struct ComputeBlurDispatch {
    std::vector<ComputeBlurStep> steps;
    vgpu::TextureView source;
    vgpu::TextureView destination;
};
struct BlurRecord {
    std::array<int32_t, 4> region{}, bounds{}, reach{};
    std::array<int32_t, 2> offset{};
    uint32_t horizontal = 0;
    int32_t m = 0;
    float edge_weight = 0, divisor = 0;
    uint32_t segment = 0, line_groups = 0, first_workgroup = 0, padding1 = 0, padding2 = 0, padding3 = 0;
};
static_assert(sizeof(BlurRecord) == 96);
struct ComputeComposite {
    enum class Kind : uint8_t { Glow = 0, ColorMatrix = 1, Copy = 2 };
    IRect place;
    Kind kind = Kind::Copy;
    bool blur_is_input = false;
    std::array<uint8_t, 4> color{};  // glow: straight RGBA bytes
    int16_t strength = 0;            // 8.8
    uint8_t flags = 0;               // bit 7 inner, 6 knockout, 5 composite source
    std::pair<float, float> offset{0, 0};
    std::array<float, 20> matrix{};
};
struct CompositeRecord {
    std::array<int32_t, 4> place{};
    uint32_t kind = 0, first_workgroup = 0, row_groups = 0, blur_is_input = 0;
    std::array<float, 4> color{};
    float strength = 0;
    uint32_t inner = 0, knockout = 0, composite_source = 0;
    std::array<float, 2> blur_offset{};
    std::array<float, 2> padding{};
    std::array<float, 20> matrix{};
};
static_assert(sizeof(CompositeRecord) == 160);
struct DispatchRecord {
    uint32_t count = 0, workgroups = 0, columns = 0, zero = 0;
};

// The record of a step with its workgroup count (0: the step makes nothing).
std::pair<BlurRecord, uint32_t> blur_record(const ComputeBlurStep& step);
// Batches of step indices: each closes once its steps weigh 128 or more (1 per
// step plus 1 per 4096 pixels of its region).
std::vector<std::vector<size_t>> blur_batches(const std::vector<ComputeBlurStep>& steps);
// The grid of a dispatch of `workgroups`: columns and rows.
std::pair<uint32_t, uint32_t> workgroup_grid(uint32_t workgroups, uint32_t max_per_dimension);
// The record of a composite (its first workgroup left 0) and its workgroup count.
std::pair<CompositeRecord, uint32_t> composite_record(const ComputeComposite& c);

class ComputeBlur {
public:
    vgpu::BindGroupLayout bind_group_layout;
    vgpu::PipelineLayout pipeline_layout;
    vgpu::BindGroupLayout composite_bind_group_layout;
    vgpu::PipelineLayout composite_pipeline_layout;

    vgpu::ComputePipeline pipeline(Descriptors& d);
    vgpu::ComputePipeline composite_pipeline(Descriptors& d);
    bool pipeline_made() const { return pipeline_made_.load(); }
    bool composite_pipeline_made() const { return composite_made_.load(); }
    // All steps of the dispatches in one compute pass, in order.
    void run(Descriptors& d, vgpu::CommandEncoder& encoder, UploadBuffers& uploads,
             const std::vector<ComputeBlurDispatch>& dispatches);
    // The composites in one dispatch from `input` (and `blurred`) into `output`.
    void composite(Descriptors& d, vgpu::CommandEncoder& encoder, UploadBuffers& uploads,
                   const vgpu::TextureView& input, const vgpu::TextureView& blurred,
                   const vgpu::TextureView& output, const std::vector<ComputeComposite>& composites);

private:
    std::once_flag pipeline_once_, composite_once_;
    vgpu::ComputePipeline pipeline_, composite_pipeline_;
    std::atomic<bool> pipeline_made_{false}, composite_made_{false};
};

// Shrinks a texture part by whole factors and grows it back (the reduced blur road).
class Resample {
public:
    explicit Resample(Descriptors& d);
    vgpu::BindGroupLayout layout;
    vgpu::RenderPipeline shrink, grow;
    void draw(Descriptors& d, vgpu::CommandEncoder& encoder, UploadBuffers& uploads,
              const vgpu::RenderPipeline& pipeline, CommandTarget& target, const vgpu::TextureView& texture,
              int32_t x, int32_t y, int32_t width, int32_t height, int32_t factor_x, int32_t factor_y);
};

class BlurFilter {
public:
    vgpu::BindGroupLayout bind_group_layout;
    vgpu::PipelineLayout pipeline_layout;
    std::optional<ComputeBlur> compute;
    uint32_t full_size_cache_limit = 0;
    bool reduces_big_blurs = true;

    vgpu::RenderPipeline pipeline(Descriptors& d, uint32_t sample_count);
    bool pipeline_made(uint32_t sample_count) const { return pipelines_.made(sample_count); }
    Resample& resample(Descriptors& d);

    static std::vector<BlurStep> steps(const BlurParams& blur);
    static BlurUniform uniform(const BlurStep& step, uint32_t width, uint32_t height);
    static std::optional<BlurReduction> reduction(bool allowed, const BlurParams& blur,
                                                  uint32_t sample_count);

    // The blurred rectangle, or none when the blur has no steps.
    std::optional<CommandTarget> apply(Descriptors& d, TexturePool& pool, vgpu::CommandEncoder& encoder,
                                       UploadBuffers& uploads, const FilterSource& source,
                                       const BlurParams& blur);
    std::optional<CommandTarget> apply_full(Descriptors& d, TexturePool& pool, vgpu::CommandEncoder& encoder,
                                            UploadBuffers& uploads, const FilterSource& source,
                                            const BlurParams& blur);
    // Test hook: whether the computed road may be taken (it is when `compute` is present).
    bool use_compute = true;
    // Whether blurs take the computed road.
    bool computes() const { return compute.has_value() && use_compute; }

private:
    std::optional<CommandTarget> apply_reduced(Descriptors& d, TexturePool& pool,
                                               vgpu::CommandEncoder& encoder, UploadBuffers& uploads,
                                               const FilterSource& source, const BlurParams& blur,
                                               const BlurReduction& r);
    PipelineSlots pipelines_;
    std::once_flag resample_once_;
    std::unique_ptr<Resample> resample_;
};

struct DrawnFilter {
    vgpu::BindGroupLayout bind_group_layout;
    vgpu::PipelineLayout pipeline_layout;
    PipelineSlots pipelines;
};

class Filters {
public:
    // The filter set of the descriptors' device (reads VINDLE_DRAWN_BLURS).
    static std::unique_ptr<Filters> create(Descriptors& d);
    static std::unique_ptr<Filters> create_with(Descriptors& d, const BlurWay& way);

    DrawnFilter color_matrix;
    DrawnFilter glow;
    DrawnFilter bevel;
    DrawnFilter displacement_map;
    BlurFilter blur;

    vgpu::RenderPipeline color_matrix_pipeline(Descriptors& d, uint32_t sample_count);
    vgpu::RenderPipeline glow_pipeline(Descriptors& d, uint32_t sample_count);
    vgpu::RenderPipeline bevel_pipeline(Descriptors& d, uint32_t sample_count);
    vgpu::RenderPipeline displacement_map_pipeline(Descriptors& d, uint32_t sample_count);

    // Filters the source rectangle into a new target of its size.
    CommandTarget apply(Descriptors& d, vgpu::CommandEncoder& encoder, TexturePool& pool,
                        UploadBuffers& uploads, const FilterSource& source, const Filter& filter);

    CommandTarget apply_color_matrix(Descriptors& d, TexturePool& pool, vgpu::CommandEncoder& encoder,
                                     UploadBuffers& uploads, const FilterSource& source,
                                     const std::array<float, 20>& matrix);
    CommandTarget apply_glow(Descriptors& d, TexturePool& pool, vgpu::CommandEncoder& encoder,
                             UploadBuffers& uploads, std::pair<float, float> blur_offset,
                             const FilterSource& source, const swf::GlowFilter& glow);
    CommandTarget apply_bevel(Descriptors& d, TexturePool& pool, vgpu::CommandEncoder& encoder,
                              UploadBuffers& uploads, const FilterSource& source,
                              const swf::BevelFilter& bevel);
    // None without a map bitmap.
    std::optional<CommandTarget> apply_displacement_map(Descriptors& d, TexturePool& pool,
                                                        vgpu::CommandEncoder& encoder, UploadBuffers& uploads,
                                                        const FilterSource& source,
                                                        const DisplacementMapFilter& filter);
};

// The blur offset of a drop shadow: (-d cos a, -d sin a) from 16.16 angle and distance.
std::pair<float, float> drop_shadow_offset(int32_t angle, int32_t distance);
// The uniforms of the drawn passes from SWF parameters.
GlowUniform glow_uniform(const swf::GlowFilter& glow);
BevelUniform bevel_uniform(const swf::BevelFilter& bevel);
// Whether a filter kind without a GPU form is warned about now (the first time
// in the process).
bool warn_unsupported_filter(FilterKind kind);

// A single-sampled target holding a given texture, drawn or written already.
CommandTarget written_target(Descriptors& d, TexturePool& pool, TargetTexture texture,
                             vgpu::CommandEncoder& encoder);
// The texture holding a target's colour.
const TargetTexture& target_color(const CommandTarget& target);
// Records an empty pass on a target never drawn into, so that it holds its clear colour.
void settle_clear(CommandTarget& target, vgpu::CommandEncoder& encoder);

}  // namespace vindle::render::gpu
